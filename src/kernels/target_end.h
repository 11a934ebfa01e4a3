// Closes what target_begin.h opened.
#pragma GCC diagnostic pop
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#undef KOVA_PRAGMA
#undef KOVA_PRAGMA_TEXT
#undef KOVA_TARGET
