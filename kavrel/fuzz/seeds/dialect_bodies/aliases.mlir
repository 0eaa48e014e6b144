#x = #x.y<a, <inloc(#l)b>>
#l = loc("f":1:2)
!t = !foo.x<q // r
>
"t.a"() ({
^bb0(%a : tensor<4xf32, #x>, %b : !t):
  "t.b"() {p = #x.y<loc(#l)>} : () -> () loc(#l)
}) : () -> ()
