func.func @f(// c
%a // d
: tensor<?x1 // e
xf32> // f
{a.b = 1} // g
loc("x":1:2), %b: i1 {} // h
) -> (i32 // i
{}) {
  %c = arith.constant 1 : i32
  return %c : i32
}
func.func private @d(i32 // j
{}, f32 // k
loc("d":1:1))
