"t.a"() {p = #foo.x<x<(y[{z}])>>, q = #foo.x<a->b>, r = #foo.y<->>} : () -> (!foo.x<a<=b>>, tensor<4xf32, #foo.e<"a>b", c//d>>)
