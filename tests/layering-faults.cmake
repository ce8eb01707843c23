# The layering check against a small tree with planted faults: every fault is named, and
# the files that keep the rules are not. Run with:
#   cmake -DSOURCE_DIR=<repository> -DWORK_DIR=<scratch folder> -P tests/layering-faults.cmake

# file under src/ | the header it includes | what the check must say (- : nothing)
set(cases
  "app/Keeps.cpp|platform/Platform.h|-"
  "platform/sdl/Keeps.cpp|platform/sdl/Internal.h|-"
  "platform/sdl/KeepsToo.cpp|core/Vec3.h|-"
  "platform/web/Keeps.cpp|platform/Platform.h|-"
  "resources/Up.cpp|app/App.h|\"app/App.h\" points up (resources may not use app)"
  "platform/sdl/Up.cpp|effects/Engine.h|\"effects/Engine.h\" points up (platform may not use effects)"
  "materials/Sideways.cpp|models/Mesh.h|\"models/Mesh.h\" reaches sideways (materials may not use models)"
  "app/Inside.cpp|platform/sdl/Internal.h|\"platform/sdl/Internal.h\" is inside platform/sdl"
  "platform/web/Inside.cpp|platform/sdl/Internal.h|\"platform/sdl/Internal.h\" is inside platform/sdl"
  "platform/Inside.cpp|platform/web/Internal.h|\"platform/web/Internal.h\" is inside platform/web"
  "Loose.cpp|core/Vec3.h|src/Loose.cpp: every file belongs in a layer's folder"
  "gadgets/Stray.cpp|core/Vec3.h|src/gadgets/Stray.cpp: 'gadgets' is not a layer"
  "core/Bare.cpp|Vec3.h|\"Vec3.h\" names no layer folder"
  "core/KeepsGL.h|gles/Compat.h|-"
  "gles/Up.cpp|core/Vec3.h|\"core/Vec3.h\" points up (gles may not use core)")

file(REMOVE_RECURSE "${WORK_DIR}")
foreach(row ${cases})
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 path)
  list(GET fields 1 header)
  file(WRITE "${WORK_DIR}/src/${path}" "#include \"${header}\"\n")
endforeach()

execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${WORK_DIR}
  -P "${SOURCE_DIR}/tools/check-layers.cmake"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(status EQUAL 0)
  message(FATAL_ERROR "the check passed a tree full of faults:\n${out}")
endif()

set(failures "")
foreach(row ${cases})
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 path)
  list(GET fields 2 expected)
  string(FIND "${out}" "src/${path}:" named)
  if(expected STREQUAL "-" AND NOT named EQUAL -1)
    string(APPEND failures "  src/${path} keeps the rules but was reported\n")
  elseif(NOT expected STREQUAL "-")
    string(FIND "${out}" "${expected}" said)
    if(said EQUAL -1 OR named EQUAL -1)
      string(APPEND failures "  src/${path}: expected \"${expected}\"\n")
    endif()
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "the layering check got these wrong:\n${failures}its output:\n${out}")
endif()
list(LENGTH cases count)
message(STATUS "layering check: ${count} planted cases judged as expected")
