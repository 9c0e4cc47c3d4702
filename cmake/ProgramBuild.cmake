# crm_program_build_identity(<variable> <version> <toolchain> <source dir> <build dir> <files...>)
# The identity of a build of the program and its modules: the version and a digest of what makes
# the boundary between them: the files (the modules' sources, the headers they share with the
# program, the note) and the toolchain that lays out what passes across. Each file counts by
# its content and its name within its tree, so the same sources elsewhere give the same
# identity. Used by crm_program_build() (CrmTargets.cmake) and by the test that checks it.
function(crm_program_build_identity variable version toolchain source_dir build_dir)
  set(manifest "${version}\n${toolchain}\n")
  foreach(file ${ARGN})
    file(SHA256 ${file} digest)
    cmake_path(IS_PREFIX source_dir ${file} NORMALIZE in_sources)
    if(in_sources)
      file(RELATIVE_PATH name ${source_dir} ${file})
    else()
      file(RELATIVE_PATH name ${build_dir} ${file})
      string(PREPEND name "<build>/")
    endif()
    string(APPEND manifest "${digest} ${name}\n")
  endforeach()
  string(SHA256 digest "${manifest}")
  string(SUBSTRING ${digest} 0 16 digest)
  set(${variable} "${version}-${digest}" PARENT_SCOPE)
endfunction()
