# cmake -DREADELF=<readelf> -DMODULE=<file> -P no_thread_locals.cmake fails if the module has
# thread-local storage.
#
# A module that is loaded at run time gets its thread-local variables in blocks that the C library
# allocates on first use and frees, for a thread that has ended, from whichever thread trims its
# cache of stacks. That happens under the library's own locks, which the sanitizers cannot see: they
# then report races and leaks that are not there. Code in a module uses a pthread key instead.
execute_process(COMMAND ${READELF} --program-headers --wide ${MODULE}
  OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
if(headers MATCHES "\n +TLS ")
  message(FATAL_ERROR "${MODULE} has thread-local variables, which a loaded module must not have")
endif()
