# The radio models as the texts that restate them read them: compiles and runs
# cmake/model_facts.cpp, which prints them from the table in protocol/radio_models.hpp, and sets
# the variables it names (CATDECK_MODELS_OR "FT-857, FT-897, FT-817 or FT-818", ...), and
# CATDECK_MODEL_FACTS, the list of their names. A change to the table configures the project
# again.
set(model_facts_sources ${PROJECT_SOURCE_DIR}/cmake/model_facts.cpp
                        ${PROJECT_SOURCE_DIR}/protocol/radio_models.hpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${model_facts_sources})
unset(model_facts_ran CACHE)
try_run(model_facts_ran model_facts_built ${PROJECT_BINARY_DIR}/model-facts
        ${PROJECT_SOURCE_DIR}/cmake/model_facts.cpp
        CMAKE_FLAGS -DINCLUDE_DIRECTORIES=${PROJECT_SOURCE_DIR}
        CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF
        COMPILE_OUTPUT_VARIABLE model_facts_log
        RUN_OUTPUT_VARIABLE model_facts)
if(NOT model_facts_built OR NOT model_facts_ran EQUAL 0)
  message(FATAL_ERROR "cmake/model_facts.cpp did not build or run:\n${model_facts_log}")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/generated/model_facts.cmake "${model_facts}")
include(${PROJECT_BINARY_DIR}/generated/model_facts.cmake)

# catdeck_wrap(OUT WIDTH TEXT): TEXT's words in lines of at most WIDTH characters, as the
# package's description wants them.
function(catdeck_wrap out width text)
  string(REGEX REPLACE "[ \n]+" ";" words "${text}")
  set(wrapped "")
  set(line "")
  foreach(word ${words})
    string(LENGTH "${line} ${word}" length)
    if(line STREQUAL "")
      set(line "${word}")
    elseif(length GREATER width)
      string(APPEND wrapped "${line}\n")
      set(line "${word}")
    else()
      string(APPEND line " ${word}")
    endif()
  endforeach()
  set(${out} "${wrapped}${line}" PARENT_SCOPE)
endfunction()
