# Compiler, linker and sanitizer settings shared by every target.
include_guard(GLOBAL)

find_program(VANTRY_MOLD mold)
if(VANTRY_MOLD)
    add_link_options(-fuse-ld=mold)
endif()

if(VANTRY_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    # The sanitizer build exists to run the tests: line tables are all its stack traces need, and
    # -O1 keeps the instrumented code quick while compiling in about half the time of -O2 -g.
    if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
        set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
    endif()
endif()

# Warnings and Qt definitions, set per target. `strict` also forbids implicit casts from char*.
function(vantry_target_defaults target)
    cmake_parse_arguments(ARG "STRICT_STRINGS" "" "" ${ARGN})
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wsuggest-override -Wnon-virtual-dtor -Wextra-semi -Wformat=2 -Wvla
        -Werror=format-security -Werror=return-type)
    target_compile_definitions(${target} PRIVATE
        QT_NO_SIGNALS_SLOTS_KEYWORDS QT_NO_FOREACH QT_NO_URL_CAST_FROM_STRING
        QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QCORO_NO_WARN_DEPRECATED_TASK_H)
    if(ARG_STRICT_STRINGS)
        target_compile_definitions(${target} PRIVATE QT_NO_CAST_FROM_ASCII)
    endif()
endfunction()

# vantry_qml_sources(QML_FILES ... [RESOURCES ...]): adds a folder's QML files to the module.
# Qt 6.4 gives the compiled form of QML files a build rule only in the first folder that adds any;
# a target in each folder that depends on its own compiled files gives the others theirs.
function(vantry_qml_sources)
    qt_target_qml_sources(vantry_ui ${ARGN})
    get_target_property(generated vantry_ui_tooling SOURCES)
    if(NOT generated)
        return()
    endif()
    string(REPLACE "." "\\." here "${CMAKE_CURRENT_BINARY_DIR}")
    list(FILTER generated INCLUDE REGEX "^${here}/\\.rcc/qmlcache/")
    if(generated)
        file(RELATIVE_PATH folder ${PROJECT_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
        string(MAKE_C_IDENTIFIER "${folder}" folder)
        # A folder may add its files in several calls; each gets a target of its own.
        set(name vantry_ui_qmlcache_${folder})
        set(n 1)
        while(TARGET ${name})
            math(EXPR n "${n} + 1")
            set(name vantry_ui_qmlcache_${folder}_${n})
        endwhile()
        add_custom_target(${name} DEPENDS ${generated})
        add_dependencies(vantry_ui ${name})
    endif()
endfunction()

# vantry_unity(<target> <files a group>): with VANTRY_UNITY_BUILD, compiles the target's files in
# groups: the headers they share, and the templates made from them, are compiled once a group.
function(vantry_unity target batch)
    if(VANTRY_UNITY_BUILD)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
        # Every file of a group counts as included, so GCC takes its local types for a header's.
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()
