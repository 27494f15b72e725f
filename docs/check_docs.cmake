# Runs Doxygen on the public headers and pages with every warning an error,
# so an undocumented public symbol, parameter or return value, or a broken
# reference, fails. Then shows that the configuration does catch them: the
# same settings on a header with an undocumented function and on one with a
# reference to nothing must fail.
#   cmake -DDOXYGEN=... -DDOXYFILE=... -DWORK=... -DHEADERS=a.h;b.h -P check_docs.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/reference)

function(run_doxygen config result_var output_var)
  execute_process(COMMAND ${DOXYGEN} ${config} WORKING_DIRECTORY ${WORK}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result_var} ${result} PARENT_SCOPE)
  set(${output_var} "${out}${err}" PARENT_SCOPE)
endfunction()

file(WRITE ${WORK}/reference.cfg "@INCLUDE = ${DOXYFILE}\nOUTPUT_DIRECTORY = ${WORK}/reference\n")
run_doxygen(${WORK}/reference.cfg result output)
if(NOT result EQUAL 0 OR NOT output STREQUAL "")
  message(FATAL_ERROR "Doxygen warned about the public headers or pages:\n${output}")
endif()
foreach(page index.html zempelc_8h.html guide.html tool.html expand.svg transpose.svg sample.svg spatialavg.svg
        transform.svg)
  if(NOT EXISTS ${WORK}/reference/html/${page})
    message(FATAL_ERROR "the reference has no ${page}")
  endif()
endforeach()
# Doxygen says nothing about a header without a \file block, so each public
# header must have a page of its own.
foreach(header IN LISTS HEADERS)
  get_filename_component(stem ${header} NAME_WE)
  string(REPLACE "_" "__" stem "${stem}")  # Doxygen's file names double underscores
  if(NOT EXISTS ${WORK}/reference/html/${stem}_8h.html)
    message(FATAL_ERROR "${header} is not documented: give it a \\file block (see the other public headers)")
  endif()
endforeach()

# Every function and status of zempelc.h has an entry on the header's page.
file(READ ${WORK}/reference/html/zempelc_8h.html header_page)
foreach(symbol qip_pelExpand8 qip_pelExpandWindow8 qip_pelExpand_getOneSourceDestRect qip_pelTranspose8
        qip_pelTransposeWindow8 qip_pelSample8 qip_pelSample16 qip_pelSampleWindow8
        qip_pelSample_getOneSourceDestRect qip_pelSpatialAvg8 qip_pelSpatialAvgWindow8
        qip_pelSpatialAvg_getOneSourceDestRect QIP_E_UNBOUND QIP_E_TRANSPOSE_OVERLAP QIP_E_TRANSPOSE_ARG
        QIP_E_EXPAND_ARG QIP_E_SAMPLE_ARG QIP_E_SPATIALAVG_ARG QIP_E_NO_ACCEL)
  if(NOT header_page MATCHES "memname\">int32_t ${symbol} <" AND NOT header_page MATCHES "<b>${symbol}</b>")
    message(FATAL_ERROR "zempelc_8h.html has no entry for ${symbol}")
  endif()
endforeach()

# The configuration must refuse what it is meant to catch.
function(expect_refused what text)
  string(REPLACE " " "_" name "${what}")
  file(WRITE ${WORK}/${name}/probe.h "${text}")
  file(WRITE ${WORK}/${name}.cfg "@INCLUDE = ${DOXYFILE}\nINPUT = ${WORK}/${name}/probe.h\n"
             "USE_MDFILE_AS_MAINPAGE =\nOUTPUT_DIRECTORY = ${WORK}/${name}/out\n")
  run_doxygen(${WORK}/${name}.cfg result output)
  if(result EQUAL 0)
    message(FATAL_ERROR "Doxygen accepted a header with an ${what}:\n${text}")
  endif()
endfunction()
set(file_doc "/** \\file probe.h\n \\brief A probe. */\n")
expect_refused("undocumented function" "${file_doc}int probe_undocumented(int value);\n")
expect_refused("undocumented parameter" "${file_doc}/** \\brief Probe.\n \\param a first.\n \\return 0. */\nint probe_params(int a, int b);\n")
expect_refused("undocumented field" "${file_doc}/** \\brief A record. */\nstruct probe_record { int documented; /**< yes */ int bare; };\n")
expect_refused("broken reference" "${file_doc}/** \\brief Probe, see \\ref no_such_page.\n \\return 0. */\nint probe_ref(void);\n")

message(STATUS "reference manual: no warnings; ${WORK}/reference/html/index.html")
