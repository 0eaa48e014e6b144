"t.a"() {sym_name = "café", callee = @"café"::@x, "keé" = 1, a = ["é", 1]} : () -> () loc("né")
