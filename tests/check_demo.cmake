# Runs the demo and checks that the whole main road happened in order: INIT succeeded (slot 4,
# then slot 2 with the success JSON), the quick login (slots 6 and 16), the pay page in the
# game's web view (slot 21 "webview_pay" with the server's pay address), the game event, the
# logout (slot 9), a clean quit, and the server's summary of the requests with the game event
# among the statistics; no failure slot came. DEMO_ENV (a list of NAME=value) names another
# tree to the demo, as check_install.cmake does.
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${DEMO_ENV} bash ${DEMO} ${BUILD}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 90)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "demo failed (${rc}):\n${out}\n${err}")
endif()
set(previous -1)
foreach(step
    "slot 4 init success"
    "slot 2 init result [thread"
    "{\"code\":\"0\",\"desc\":\"\",\"protocolSwitch\":0,\"success\":\"1\"}"
    "slot 6 login success"
    "slot 16 login result code=0"
    "\"usage\":\"webview_pay\""
    "pay page address (not opened): https://127.0.0.1:"
    "== a game event (log id 10)"
    "slot 9 logout"
    "quit cleanly: the whole road ran"
    "== the platform server received"
    "[10052 device id]"
    "[1029 quick login]"
    "[1002 charge]"
    "statistics page 1: log ids"
    "== the game event (log id 10) arrived at the server")
  string(FIND "${out}" "${step}" at)
  if(at LESS 0 OR at LESS previous)
    message(FATAL_ERROR "the demo did not show \"${step}\" in its place:\n${out}\n${err}")
  endif()
  set(previous ${at})
endforeach()
foreach(failure "slot 5 " "slot 8 " "slot 3 ")
  string(FIND "${out}" "${failure}" at)
  if(NOT at LESS 0)
    message(FATAL_ERROR "the demo showed a failure slot (${failure}):\n${out}\n${err}")
  endif()
endforeach()
message(STATUS "demo: Init, Login, SetGameInfo, Pay, a game event, Logout, quit")
