// A small module in custom and generic syntax, for the README's main job.
module {
  func.func @axpy(%a: f32, %x: memref<?xf32>, %y: memref<?xf32>, %n: index) {
    %c0 = arith.constant 0 : index
    %c1 = arith.constant 1 : index
    scf.for %i = %c0 to %n step %c1 {
      // Loads in generic form, which needs no registry.
      %xi = "memref.load"(%x, %i) : (memref<?xf32>, index) -> f32
      %yi = "memref.load"(%y, %i) : (memref<?xf32>, index) -> f32
      %p = arith.mulf %a, %xi : f32
      %s = arith.addf %p, %yi : f32
      // No preset describes the custom form of memref.store: it is kept as an
      // unparsed custom operation, with a diagnostic, and written back as is.
      memref.store %s, %y[%i] : memref<?xf32>
    }
    return
  }
  %0 = "test.generic"() {note = "kept as written", shape = dense<[1, 2]> : tensor<2xi64>} : () -> i32
}
