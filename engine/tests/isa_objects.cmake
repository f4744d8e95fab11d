# Fails when an instruction-set object of the engine (*_avx2.cpp.o, *_avx512.cpp.o) defines a
# weak symbol: an inline function or template emitted there, built for AVX, may be the copy the
# linker keeps for every caller, also on processors without AVX. Those sources may define their
# kernels and nothing else. Run as: cmake -DNM=nm -DLIB=libregionlab_engine.a -P isa_objects.cmake
execute_process(COMMAND ${NM} -C -A ${LIB} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${NM} could not read ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(kernels 0)
foreach(line IN LISTS lines)
    if(NOT line MATCHES "_avx[0-9]+\\.cpp\\.o:")
        continue()
    endif()
    if(line MATCHES " T regionlab::")
        math(EXPR kernels "${kernels} + 1")
    elseif(line MATCHES " [WVuiw] " AND NOT line MATCHES " V DW\\.ref\\.")
        message(SEND_ERROR "shared code built for AVX: ${line}")
    endif()
endforeach()
if(kernels EQUAL 0)
    message(FATAL_ERROR "no AVX kernels found in ${LIB}")
endif()
message(STATUS "${kernels} AVX kernels, no shared code built for AVX")
