# vx_add_resources(TARGET
#   [VERSION key=value ...]
#   [RESOURCE name type file ...])
#
# Links a generated table of resources into TARGET: each resource is a name, a
# type and the bytes of a file read at build time; the version strings become
# the "VERSION" table that Framework_GetVersionInfo reads.
set(VX_RESOURCE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedResources.cmake)

function(vx_add_resources target)
  cmake_parse_arguments(ARG "" "" "VERSION;RESOURCE" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  set(deps)
  set(spec "")
  list(LENGTH ARG_RESOURCE n)
  if(n GREATER 0)
    math(EXPR last "${n} - 1")
    foreach(i RANGE 0 ${last} 3)
      math(EXPR j "${i} + 1")
      math(EXPR k "${i} + 2")
      list(GET ARG_RESOURCE ${i} rname)
      list(GET ARG_RESOURCE ${j} rtype)
      list(GET ARG_RESOURCE ${k} rfile)
      list(APPEND deps ${rfile})
      string(APPEND spec "${rname}|${rtype}|${rfile};")
    endforeach()
  endif()
  string(REPLACE ";" "\\;" spec_escaped "${spec}")
  string(REPLACE ";" "\\;" version_escaped "${ARG_VERSION}")
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} "-DOUT=${out}" "-DSPEC=${spec_escaped}"
            "-DVERSION=${version_escaped}" -P ${VX_RESOURCE_SCRIPT}
    DEPENDS ${deps} ${VX_RESOURCE_SCRIPT}
    COMMENT "Embedding resources for ${target}" VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
