"t.op"() ({
^bb0(%x: i32 loc(fused<"m">["a":1:1, "b"]), %z: f32 loc("nm"("c":1:2)),
     %w: i8 loc(callsite("g" at "h":1:1)), %u: i1 loc(unknown)):
  "t.t"(%x) : (i32) -> ()
}) : () -> ()
