# Build speed: ccache that hits across clones, mold, unity builds and precompiled headers.
find_program(ZORB_CCACHE ccache)
if(ZORB_CCACHE)
  # Relative paths in the cache key, so a fresh clone elsewhere reuses what another built.
  set(_launcher "${CMAKE_COMMAND}" -E env
      "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" "CCACHE_NOHASHDIR=true"
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
      "${ZORB_CCACHE}")
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()

find_program(ZORB_MOLD mold)
if(ZORB_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

set(CMAKE_AUTOMOC ON)
set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
add_compile_options(-Wall -Wextra -Wno-unused-parameter)
add_compile_definitions(QT_NO_KEYWORDS_FOR_TESTS GLM_ENABLE_EXPERIMENTAL GLM_FORCE_CTOR_INIT)

# zorb_library(NAME <target> [DEPS ...]): a static library of every source under src/.
function(zorb_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/src/*.h")
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(ZORB_UNITY_BUILD)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON)
  endif()
endfunction()

# Shared precompiled header for a target: Qt Core and glm, the two includes nearly everything uses.
function(zorb_precompile target)
  if(ZORB_PCH)
    target_precompile_headers(${target} PRIVATE
      <QtCore/QObject> <QtCore/QString> <QtCore/QVariant> <QtCore/QHash> <QtCore/QVector>
      <QtCore/QSharedPointer> <QtCore/QDebug> <QtCore/QLoggingCategory>
      <glm/glm.hpp> <glm/gtc/quaternion.hpp>)
  endif()
endfunction()

# The precompiled header of test and benchmark programs, which are not unity-built.
function(zorb_test_precompile target)
  target_precompile_headers(${target} PRIVATE
    <QtCore/QObject> <QtCore/QString> <QtCore/QVariant> <QtCore/QVector> <QtCore/QSharedPointer>
    <QtCore/QDebug> <QtCore/QCoreApplication> <glm/glm.hpp> <glm/gtc/quaternion.hpp> ${ARGN})
endfunction()
