# Sources set apart from a library's unity batches (SKIP_UNITY_BUILD_INCLUSION) so that adding them
# left the other batches as they were are compiled in batches of their own, after the others: the
# earlier batches keep their files (and their compiler-cache entries), and a cold build compiles
# these files a dozen at a time instead of one by one, each with its own pass over Qt's headers.
# A source whose file-local helpers share names with another's is marked TUVANE_COMPILE_ALONE and
# keeps compiling on its own.
function(tuvane_batch_apart_sources target)
    get_target_property(sources ${target} SOURCES)
    set(kept)
    set(apart)
    foreach(source IN LISTS sources)
        get_source_file_property(skip ${source} SKIP_UNITY_BUILD_INCLUSION)
        get_source_file_property(alone ${source} TUVANE_COMPILE_ALONE)
        if(skip AND NOT alone AND source MATCHES "\\.cpp$")
            list(APPEND apart ${source})
        else()
            list(APPEND kept ${source})
        endif()
    endforeach()
    if(apart)
        set_source_files_properties(${apart} PROPERTIES SKIP_UNITY_BUILD_INCLUSION OFF)
        set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${apart})
    endif()
endfunction()
