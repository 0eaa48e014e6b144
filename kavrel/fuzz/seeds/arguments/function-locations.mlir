#l = loc("here":3:4)
func.func @f(%a: i32 {a.b = 1} loc("x.py":1:2), %b: i1 loc(#l)) -> (i32 {}) {
  cf.br ^bb1(%b : i1)
^bb1(%y: i1 loc("arg":2:2)):
  return %a : i32
}
