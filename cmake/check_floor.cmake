# Fails when a file of one floor of game/ includes a folder of game/ that is not below it.
#   cmake -DFLOOR=heroes "-DALLOWED=heroes;common;camera" -DDIR=game/heroes -DSTAMP=out -P check_floor.cmake
file(GLOB files ${DIR}/*.cpp ${DIR}/*.h)
set(faults "")
foreach(f ${files})
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"game/")
  foreach(line ${lines})
    string(REGEX MATCH "\"game/([^/\"]+)" _ "${line}")
    set(target_floor ${CMAKE_MATCH_1})
    list(FIND ALLOWED ${target_floor} at)
    if(at EQUAL -1)
      get_filename_component(name ${f} NAME)
      string(STRIP "${line}" line)
      string(APPEND faults "\n  game/${FLOOR}/${name}: ${line}")
    endif()
  endforeach()
endforeach()
if(faults)
  list(JOIN ALLOWED ", " allowed_text)
  message(FATAL_ERROR "game/${FLOOR} may include only game/{${allowed_text}}; these reach another floor:${faults}\n"
                      "Lower floors reach up through a narrow interface they declare and the upper floor implements "
                      "(see README.md).")
endif()
file(WRITE ${STAMP} "")
