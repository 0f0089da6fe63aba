# Installs the build into a temporary prefix and checks that the installed
# orvane-cli finds VERSION at the installation root.
set(prefix "${BUILD_DIR}/install-check")
file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
execute_process(COMMAND "${prefix}/bin/orvane-cli" version
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ "${SOURCE_DIR}/VERSION" expected)
string(STRIP "${expected}" expected)
string(STRIP "${out}" out)
file(REMOVE_RECURSE "${prefix}")
if(NOT rc EQUAL 0 OR NOT out STREQUAL expected)
    message(FATAL_ERROR "installed orvane-cli version gave '${out}' (${rc}) ${err}; expected '${expected}'")
endif()
