# Runs the demo and checks that the whole start-up happened: INIT succeeded (slot 4, then
# slot 2 with the success JSON) and the host quit cleanly.
execute_process(COMMAND bash ${DEMO} ${BUILD} OUTPUT_VARIABLE out ERROR_VARIABLE err
                RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "demo failed (${rc}):\n${out}\n${err}")
endif()
string(FIND "${out}" "slot 4 init success" success)
string(FIND "${out}" "slot 2 init result: {\"code\":\"0\",\"desc\":\"\",\"protocolSwitch\":0,\"success\":\"1\"}" result)
string(FIND "${out}" "quit cleanly" quit)
string(FIND "${out}" "slot 5" failure)
if(success LESS 0 OR result LESS success OR quit LESS result OR NOT failure LESS 0)
  message(FATAL_ERROR "the demo did not show the start-up:\n${out}\n${err}")
endif()
message(STATUS "demo: INIT succeeded, slots 4 then 2, quit")
