// One function in generic operation form. The presets tell verification and
// the custom form what func and arith operations mean.
"builtin.module"() ({
  "func.func"() ({
  ^bb0(%a: f32, %b: f32):
    %sum = "arith.addf"(%a, %b) : (f32, f32) -> f32  // a + b
    %square = "arith.mulf"(%sum, %sum) : (f32, f32) -> f32
    "func.return"(%square) : (f32) -> ()
  }) {sym_name = "square_of_sum", function_type = (f32, f32) -> f32} : () -> ()
}) : () -> ()
