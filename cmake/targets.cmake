# How a folder becomes a target.

# Lets `target`, and whatever links it, include the headers of `folder` by their path from the
# project's root. The root itself is on nobody's include path, so including from a folder that is
# not in the link list does not compile. The view holds a link for each header in folders of its
# own, never a link to a folder: through one, `folder/../other` would reach any folder of the tree.
function(zv_expose_headers target scope folder)
  file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${folder})
  set(view ${PROJECT_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${view}/${path})
  file(MAKE_DIRECTORY ${view})
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${folder} ${folder}/*.h)
  foreach(header IN LISTS headers)
    cmake_path(GET header PARENT_PATH parent)
    file(MAKE_DIRECTORY ${view}/${path}/${parent})
    file(CREATE_LINK ${folder}/${header} ${view}/${path}/${header} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${view})
endfunction()

function(zv_sources_in result folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  set(${result} ${sources} PARENT_SCOPE)
endfunction()

# zv_library(<target> <folder> [SHARED] [USES <target>...] [PRIVATE <target>...] [EXCEPT <file>...])
function(zv_library target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "SHARED" "" "USES;PRIVATE;EXCEPT")
  cmake_path(ABSOLUTE_PATH folder)
  zv_sources_in(sources ${folder})
  foreach(file IN LISTS arg_EXCEPT)
    list(REMOVE_ITEM sources ${folder}/${file})
  endforeach()
  if(arg_SHARED)
    add_library(${target} SHARED ${sources})
    set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET default)
  else()
    add_library(${target} STATIC ${sources})
  endif()
  zv_expose_headers(${target} PUBLIC ${folder})
  target_link_libraries(${target} PUBLIC ${arg_USES} PRIVATE ${arg_PRIVATE})
endfunction()

# Everything that a running installation needs besides the programs.
add_custom_target(zv_runtime)

# zv_loaded_at_run_time(<target>) marks a library that is loaded with dlopen: its build fails if it
# has thread-local storage.
function(zv_loaded_at_run_time target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF} -DMODULE=$<TARGET_FILE:${target}>
            -P ${PROJECT_SOURCE_DIR}/cmake/no_thread_locals.cmake)
  add_dependencies(zv_runtime ${target})
endfunction()

# zv_module(<name> SOURCES <file>... [USES <target>...]) builds <name>.dll, which exports GetFactory
# and GetObjectCount and nothing else.
function(zv_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;USES")
  set(exports ${PROJECT_SOURCE_DIR}/cmake/module_exports.map)
  add_library(${name} MODULE ${arg_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".dll" LINK_DEPENDS ${exports})
  target_link_libraries(${name} PRIVATE ${arg_USES})
  target_link_options(${name} PRIVATE LINKER:--version-script=${exports})
  if(NOT ZV_SANITIZE)
    target_link_options(${name} PRIVATE LINKER:--no-undefined)
  endif()
  # The trust verifier refuses a module that others can write, whatever the builder's umask.
  add_custom_command(TARGET ${name} POST_BUILD COMMAND chmod go-w $<TARGET_FILE:${name}>)
  zv_loaded_at_run_time(${name})
endfunction()
