# The page's files are compressed at build time into a table compiled into the
# binary; tools/embed_assets.cpp writes that table as a C++ source file.
add_executable(kerbonix_embed_assets ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp)
target_link_libraries(kerbonix_embed_assets PRIVATE z)
set_target_properties(kerbonix_embed_assets PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS "")

function(kerbonix_embed_assets name dir)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${dir}/*)
  set(out ${CMAKE_BINARY_DIR}/generated/${name}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND kerbonix_embed_assets ${out} ${dir} ${files}
    DEPENDS kerbonix_embed_assets ${files}
    COMMENT "Embedding front-end assets")
  set(${name}_SOURCE ${out} PARENT_SCOPE)
endfunction()
