#m = #tt
!t = !u
#l = loc(#m)
#n = [1, {k = #tt}]
#k = loc(fused<#meta>[callsite(#m at "f":1:2)])
!v = tensor<4xf32, #enc>
#ok = #foo.x<#tt>
"t.a"() : () -> ()
