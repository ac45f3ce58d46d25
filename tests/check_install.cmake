# The installed tree on its own. Installs the build into WORK/prefix, copies that folder to
# WORK/game and removes the original, checks the copy (stripped libraries with their debug
# info beside them, RUNPATH $ORIGIN so that the SDK finds its platform library in the copy,
# the CMake package and the pkg-config file), builds the installed example against the copy
# only (nothing of the source tree on any include or library path), and runs the demo's road
# with the copy's libraries, resources and server; the server's --help is checked on the way.
# Arguments: DEMO, BUILD, SOURCE, WORK, C_COMPILER, SANITIZE_FLAGS, READELF, GENERATOR.
function(run)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed (${rc}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()
function(expect text needle what)
  string(FIND "${text}" "${needle}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${what}: \"${needle}\" not found in:\n${text}")
  endif()
endfunction()
function(expect_not text needle what)
  string(FIND "${text}" "${needle}" at)
  if(NOT at LESS 0)
    message(FATAL_ERROR "${what}: \"${needle}\" found in:\n${text}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix)
file(COPY ${WORK}/prefix/ DESTINATION ${WORK}/game)
file(REMOVE_RECURSE ${WORK}/prefix)
set(game ${WORK}/game)

foreach(file include/venlark_sdk.h include/venlark_platform.h
    lib/libvenlark_sdk_base.so lib/libvenlark_sdk_base.so.debug
    lib/libvenlark_platform.so lib/libvenlark_platform.so.debug
    lib/cmake/VenlarkSDK/VenlarkSDKConfig.cmake lib/cmake/VenlarkSDK/VenlarkSDKConfigVersion.cmake
    lib/pkgconfig/venlark-sdk.pc
    share/venlark-sdk/resources/values/venlark_us_ui_values.xml
    share/venlark-sdk/resources/values-en/venlark_us_ui_values.xml
    share/venlark-sdk/resources/values-zh-rCN/venlark_us_ui_values.xml
    share/venlark-sdk/examples/example_host.c share/venlark-sdk/examples/CMakeLists.txt
    share/venlark-sdk/examples/config/venlark.cfg share/venlark-sdk/examples/config/sdk.cfg
    share/venlark-sdk/examples/config/prop.cfg bin/venlark_platform_server)
  if(NOT EXISTS ${game}/${file})
    message(FATAL_ERROR "the installed tree lacks ${file}")
  endif()
endforeach()

foreach(library libvenlark_sdk_base.so libvenlark_platform.so)
  run(${READELF} -S -d ${game}/lib/${library})
  expect("${out}" ".gnu_debuglink" "${library} names its debug file")
  expect_not("${out}" ".debug_info" "${library} is stripped")
  expect("${out}" "(RUNPATH)            Library runpath: [$ORIGIN]" "${library} finds its neighbours")
  run(${READELF} -S ${game}/lib/${library}.debug)
  expect("${out}" ".debug_info" "${library}.debug holds the debug info")
endforeach()
# The SDK resolves its platform library in the copy, not in the build tree.
run(ldd ${game}/lib/libvenlark_sdk_base.so)
expect("${out}" "libvenlark_platform.so => ${game}/lib/libvenlark_platform.so" "ldd of the SDK")

# The server is a tool of its own: --help prints its usage and makes no folder of that name.
execute_process(COMMAND ${game}/bin/venlark_platform_server --help WORKING_DIRECTORY ${WORK}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
expect("${out}" "usage: venlark_platform_server <folder>" "venlark_platform_server --help")
expect("${out}" "server.env" "venlark_platform_server --help")
if(NOT rc EQUAL 0 OR EXISTS ${WORK}/--help)
  message(FATAL_ERROR "venlark_platform_server --help answered ${rc} or made a folder")
endif()

# pkg-config's paths are relative to its file; each must lead into the copy.
function(expect_in_copy path what)
  file(REAL_PATH "${path}" real)
  string(FIND "${real}" "${game}/" at)
  if(NOT at EQUAL 0 OR NOT EXISTS "${real}")
    message(FATAL_ERROR "${what}: ${path} is not in the installed copy ${game}")
  endif()
endfunction()
find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${game}/lib/pkgconfig
      ${PKG_CONFIG} --variable=sdk_library venlark-sdk)
  string(STRIP "${out}" sdk_library)
  expect_in_copy("${sdk_library}" "pkg-config's sdk_library")
  run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${game}/lib/pkgconfig
      ${PKG_CONFIG} --cflags --libs venlark-sdk)
  expect("${out}" "-lvenlark_platform" "pkg-config --libs")
  string(REGEX MATCH "-I([^ \n]+)" ignored "${out}")
  expect_in_copy("${CMAKE_MATCH_1}/venlark_sdk.h" "pkg-config --cflags")
  string(REGEX MATCH "-L([^ \n]+)" ignored "${out}")
  expect_in_copy("${CMAKE_MATCH_1}/libvenlark_platform.so" "pkg-config --libs")
endif()

# The example, from the installed copy, against the installed copy.
set(example ${WORK}/example-build)
run(${CMAKE_COMMAND} -S ${game}/share/venlark-sdk/examples -B ${example} -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${game} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_BUILD_TYPE=RelWithDebInfo
    "-DCMAKE_C_FLAGS=${SANITIZE_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${SANITIZE_FLAGS}"
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
run(${CMAKE_COMMAND} --build ${example})
file(READ ${example}/compile_commands.json commands)
expect("${commands}" "${game}/include" "the example's compile command")
string(REGEX MATCHALL "-(I|isystem ?)[^ \"]+" includes "${commands}")
foreach(include ${includes})
  string(REGEX REPLACE "^-(I|isystem ?)" "" folder "${include}")
  string(FIND "${folder}" "${game}/" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "the example includes from outside the installed tree: ${include}")
  endif()
endforeach()
run(ldd ${example}/venlark_example_host)
expect("${out}" "libvenlark_platform.so => ${game}/lib/libvenlark_platform.so" "ldd of the host")

set(DEMO_ENV
  VENLARK_SERVER=${game}/bin/venlark_platform_server
  VENLARK_HOST=${example}/venlark_example_host
  VENLARK_LIBRARY=${game}/lib/libvenlark_sdk_base.so
  VENLARK_RESOURCES=${game}/share/venlark-sdk/resources)
include(${CMAKE_CURRENT_LIST_DIR}/check_demo.cmake)
# Passed: the copies go (a failure leaves them for a look).
file(REMOVE_RECURSE ${WORK})
