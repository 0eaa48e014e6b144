#pragma once
// Whether this test program runs under a sanitizer, which replaces the
// allocator and spends several times the stack per frame.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KAVREL_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KAVREL_TEST_SANITIZED 1
#endif
#endif

#ifndef KAVREL_TEST_SANITIZED
#define KAVREL_TEST_SANITIZED 0
#endif
