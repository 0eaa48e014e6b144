%r = "t.a"() <{p = "ÿ\FF"}> {d = dense<"é"> : tensor<1xi8>, k = #t.x<"aé">, l = loc("fé":1:2)} : () -> !t.y<"é">
