# The release source and version a build compiles into the updater.

# Stops the configuration with a message naming the fault unless the release
# site and key are both empty (a build that does not update itself) or both
# valid: the site an https origin with a host name and nothing else (no
# port, no path), the key 64 hexadecimal digits. The build number must be a
# whole number of zero or more.
function(velmora_check_release_source site key build)
  if(NOT build MATCHES "^[0-9]+$")
    message(FATAL_ERROR "VELMORA_BUILD_NUMBER must be a whole number of zero or more, not '${build}'")
  endif()
  if(site STREQUAL "" AND key STREQUAL "")
    return()
  endif()
  if(site STREQUAL "" OR key STREQUAL "")
    message(FATAL_ERROR "VELMORA_RELEASE_SITE and VELMORA_RELEASE_PUBLIC_KEY go together: "
      "set both for a build that updates itself, or neither")
  endif()
  if(NOT site MATCHES "^https://")
    message(FATAL_ERROR "VELMORA_RELEASE_SITE must be an https address (https://host), not '${site}'")
  endif()
  string(SUBSTRING "${site}" 8 -1 authority)
  if(authority MATCHES "[/?#]")
    message(FATAL_ERROR "VELMORA_RELEASE_SITE must be an origin without a path, query or fragment "
      "(https://host, no trailing /), not '${site}'")
  endif()
  if(authority MATCHES "@")
    message(FATAL_ERROR "VELMORA_RELEASE_SITE must not carry a user name, not '${site}'")
  endif()
  if(authority MATCHES ":")
    message(FATAL_ERROR "VELMORA_RELEASE_SITE must not name a port (https uses 443), not '${site}'")
  endif()
  if(NOT authority MATCHES "^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$")
    message(FATAL_ERROR "VELMORA_RELEASE_SITE must be https:// followed by a host name, not '${site}'")
  endif()
  string(LENGTH "${key}" key_length)
  if(NOT key_length EQUAL 64 OR NOT key MATCHES "^[0-9A-Fa-f]+$")
    message(FATAL_ERROR "VELMORA_RELEASE_PUBLIC_KEY must be the release signer's Ed25519 public key "
      "as 64 hexadecimal digits (velmora_release_sign --public-key prints it)")
  endif()
endfunction()
