# Included after project() when ZEMPELC_MSVC_PLAIN is on (cmake/msvc/clang-cl.cmake):
# every source is compiled without __clang__, so the project's headers take
# the forms written for MSVC itself. MSVC allows any instruction set's
# intrinsics anywhere; clang-cl needs them enabled, so they are, for every file.
add_compile_options(-U__clang__ -Wno-builtin-macro-redefined -mavx2 -mavx512f -mavx512bw -mavx512vl)
