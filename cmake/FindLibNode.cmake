# V8 from Debian's libnode, either installed system-wide or unpacked into a prefix of our own
# (scripts/setup.sh decides). The include path is pinned to that prefix: another Node.js's
# headers may sit in the default include path.
set(ZORB_LIBNODE_PREFIX "/usr" CACHE PATH "Prefix holding include/node and libnode.so")
find_path(LibNode_INCLUDE_DIR v8.h PATHS "${ZORB_LIBNODE_PREFIX}/include/node" NO_DEFAULT_PATH)
find_library(LibNode_LIBRARY NAMES node libnode.so.108
             PATHS "${ZORB_LIBNODE_PREFIX}/lib/x86_64-linux-gnu" NO_DEFAULT_PATH)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(LibNode REQUIRED_VARS LibNode_INCLUDE_DIR LibNode_LIBRARY)
if(LibNode_FOUND AND NOT TARGET LibNode::LibNode)
  add_library(LibNode::LibNode SHARED IMPORTED)
  set_target_properties(LibNode::LibNode PROPERTIES
    IMPORTED_LOCATION "${LibNode_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${LibNode_INCLUDE_DIR}")
  if(NOT ZORB_LIBNODE_PREFIX STREQUAL "/usr")
    # The unpacked library is not on the loader's path; programs find it through their run path.
    set_target_properties(LibNode::LibNode PROPERTIES INTERFACE_LINK_OPTIONS
      "-Wl,-rpath,${ZORB_LIBNODE_PREFIX}/lib/x86_64-linux-gnu")
  endif()
endif()
