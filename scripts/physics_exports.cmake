# Writes the executable's dynamic list from the physics module (cmake -P, with
# NM, MODULE and OUT): the names the module takes from outside, and the data
# it shares with the engine by vague linkage (statics of inline functions,
# inline variables), so that the engine's copies of exactly those are
# exported. Names that the executable does not define are ignored by the
# linker. The file is rewritten only when it changes, so that the executable
# is linked again only then.
execute_process(COMMAND ${NM} -D --format=posix ${MODULE}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not list the symbols of ${MODULE}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(names "")
foreach(line IN LISTS lines)
  # "name[@version] type [value size]": U and w undefined, V v u shared data.
  if(line MATCHES "^([^ @]+)(@[^ ]*)? ([UwVvu])( |$)")
    list(APPEND names "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
set(text "{\n")
foreach(name IN LISTS names)
  string(APPEND text "  ${name};\n")
endforeach()
string(APPEND text "};\n")
file(WRITE "${OUT}.new" "${text}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUT}.new" "${OUT}")
file(REMOVE "${OUT}.new")
