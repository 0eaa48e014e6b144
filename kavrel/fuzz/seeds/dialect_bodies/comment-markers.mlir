"t.a"() {p = #foo.path<a//b>, q = #foo.path<a//b
>, r = #foo.x<a
// c > d
>} : () -> !foo.t<a//b> // a comment
