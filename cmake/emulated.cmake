# Tests run once more under qemu-user with older processor models, so that
# the library's own processor detection picks the lower instruction sets, as
# on a user's older machine: Nehalem has SSSE3 but no AVX2, qemu64 only the
# x86-64 baseline SSE2. Native x86-64 builds without sanitizers only (their
# runtimes do not run under the emulator); skipped when qemu-x86_64 is
# missing (.ci/deps installs qemu-user).
set(ZEMPELC_EMULATED_MODELS "Nehalem:ssse3" "qemu64:sse2")
find_program(ZEMPELC_QEMU_X86_64 qemu-x86_64)
if(ZEMPELC_QEMU_X86_64 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$" AND NOT CMAKE_CROSSCOMPILING
   AND NOT ZEMPELC_SANITIZE)
  set(ZEMPELC_EMULATE ON)
else()
  set(ZEMPELC_EMULATE OFF)
endif()

# zempelc_add_emulated_test(NAME target args...): one test per model, named
# NAME_<model>, running the target's program under the emulator with
# ZEMPELC_TEST_EXPECT_TIER set to the tier the model should get.
function(zempelc_add_emulated_test name target)
  if(NOT ZEMPELC_EMULATE)
    return()
  endif()
  foreach(model IN LISTS ZEMPELC_EMULATED_MODELS)
    string(REPLACE ":" ";" fields ${model})
    list(GET fields 0 cpu)
    list(GET fields 1 tier)
    add_test(NAME ${name}_${cpu} COMMAND ${ZEMPELC_QEMU_X86_64} -cpu ${cpu} $<TARGET_FILE:${target}> ${ARGN})
    set_tests_properties(${name}_${cpu} PROPERTIES ENVIRONMENT ZEMPELC_TEST_EXPECT_TIER=${tier} LABELS emulated)
  endforeach()
endfunction()
