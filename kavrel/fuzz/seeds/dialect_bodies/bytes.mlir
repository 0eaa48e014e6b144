"t.a"() {p = #foo.x<aÿbÃ>, q = #foo.x<a;b$c\d`e~f&g'h>} : () -> !foo.y<þ>
