# What every library of the instrument calls in its folder's CMakeLists.txt.
#
# A library's sources see the headers of their own folder and of the libraries they link, and no
# others: every library publishes an include folder of its own in the build tree, holding links to
# its source folders alone. An include that points up the layers names a header no linked library
# publishes, and the build fails there (tests/scripts/check_layers.py names every such include).
set(QRV_LAYER_INCLUDES ${PROJECT_BINARY_DIR}/layers)

# qrv_publish(TARGET FOLDER...): the target's headers are these folders of the tree.
function(qrv_publish target)
  set(dir ${QRV_LAYER_INCLUDES}/${target})
  foreach(folder ${ARGN})
    get_filename_component(parent ${dir}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT EXISTS ${dir}/${folder})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${dir}/${folder} SYMBOLIC)
    endif()
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${dir})
  else()
    target_include_directories(${target} PUBLIC ${dir})
  endif()
endfunction()

# qrv_instrument(TARGET): a library or module of the instrument itself. Hidden visibility, so that
# nothing but the entry points can be interposed and calls inside the plug-in go direct; with
# QRV_LTO its objects carry link-time code for the plug-in's link as well as ordinary code, which
# the tests and tools that link the static libraries use as it stands.
function(qrv_instrument target)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(QRV_LTO)
    set_target_properties(${target} PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT WIN32)
      target_compile_options(${target} PRIVATE -ffat-lto-objects)
    endif()
  endif()
endfunction()
