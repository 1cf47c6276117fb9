# Writes the header of build values (AppInfoValues.h) from its template. Each value is escaped for
# the string literal it lands in, so that no value can end the literal and add code.
# Used by the build and, through cmake -P, by its test: -DTEMPLATE=... -DOUTPUT=... -DVALUES=...
function(vantry_cpp_string_literal out value)
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(REPLACE "\n" "\\n" value "${value}")
    string(REPLACE "\r" "\\r" value "${value}")
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(vantry_write_app_info_values template output proxy_base_url google_client_id bundle_identifier version)
    vantry_cpp_string_literal(PROXY_BASE_URL "${proxy_base_url}")
    vantry_cpp_string_literal(GOOGLE_CLIENT_ID "${google_client_id}")
    # These come from the cache directly; a script run leaves them empty.
    vantry_cpp_string_literal(BROKER_CLIENT_ID "${VANTRY_BROKER_CLIENT_ID}")
    vantry_cpp_string_literal(DOWNLOAD_PAGE "${VANTRY_DOWNLOAD_PAGE}")
    vantry_cpp_string_literal(SUPPORT_ADDRESS "${VANTRY_SUPPORT_ADDRESS}")
    vantry_cpp_string_literal(BUILD_NUMBER "${VANTRY_BUILD_NUMBER}")
    vantry_cpp_string_literal(INSTALL_SCRIPT "${VANTRY_INSTALL_SCRIPT}")
    vantry_cpp_string_literal(AUTH_PAGES_HOST "${VANTRY_AUTH_PAGES_HOST}")
    vantry_cpp_string_literal(BUNDLE_IDENTIFIER "${bundle_identifier}")
    vantry_cpp_string_literal(VERSION "${version}")
    configure_file(${template} ${output} @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND TEMPLATE AND OUTPUT)
    vantry_write_app_info_values(${TEMPLATE} ${OUTPUT} "${PROXY_BASE_URL}" "${GOOGLE_CLIENT_ID}"
                                 "${BUNDLE_IDENTIFIER}" "${VERSION}")
endif()
