"t.a"() {p = #foo.path<"a>b">, q = #foo.x<"a//\"b">, r = #foo.x<"//"> : i32} : () -> (!foo.x<"a,b)">, i32)
