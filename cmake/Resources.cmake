# BrindlepostResources(TARGET DESCRIPTION): what every
# shipped exe carries, the version information (named for the target, with
# the project's version), the application manifest and, from mingw-w64, a correct PE
# checksum, so that a signature can be added and removed again without
# changing a byte (the linker leaves the checksum at zero).
function(BrindlepostResources target description)
    # Kept on the target for the resource check to compare with.
    set_property(TARGET ${target} PROPERTY BRINDLEPOST_DESCRIPTION "${description}")
    set(RESOURCE_NAME ${target})
    set(RESOURCE_DESCRIPTION ${description})
    set(RESOURCE_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/asInvoker.manifest.in ${RESOURCE_MANIFEST} @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    if(MSVC)
        # The manifest is in the resources; the linker would add another.
        target_link_options(${target} PRIVATE /MANIFEST:NO)
    endif()
    if(MINGW)
        find_package(Python3 REQUIRED COMPONENTS Interpreter)
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/pe-checksum.py
                    $<TARGET_FILE:${target}>
            VERBATIM)
    endif()
endfunction()
