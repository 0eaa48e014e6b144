#pragma once
// KAVREL_HOT_INLINE marks a small function that runs once per token or node:
// an optimising build always inlines it. An unoptimised build (the sanitizer
// build) leaves the choice to the compiler, since forced inlining at -O0 gives
// every inlined copy its own stack slots, and the recursive grammar would
// then need far more stack per nesting level.

#if defined(__OPTIMIZE__)
#define KAVREL_HOT_INLINE [[gnu::always_inline]] inline
#else
#define KAVREL_HOT_INLINE inline
#endif
