#!/usr/bin/env bash
# Build values holding quotes, backslashes and line breaks land in the generated header as the
# same text, and cannot add code to it. $1: the C++ compiler.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
platform=$here/../../src/platform
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

url='https://x.example/"; int injected = 1; const char16_t *rest = u"\'
client=$'two\nlines\\n and a \\" quote'
cmake -DTEMPLATE="$platform/AppInfoValues.h.in" -DOUTPUT="$work/AppInfoValues.h" -DPROXY_BASE_URL="$url" \
    -DGOOGLE_CLIENT_ID="$client" -DBUNDLE_IDENTIFIER=app.id -DVERSION=1.0 -P "$platform/AppInfoValues.cmake" || exit 1
printf '%s' "$url" >"$work/url.txt"
printf '%s' "$client" >"$work/client.txt"
cat >"$work/check.cpp" <<CPP
#include "AppInfoValues.h"
#include <fstream>
#include <iterator>
#include <string>
static std::string ascii(const char16_t *text)
{
    std::string out;
    for (; *text; ++text)
        out += char(*text);
    return out;
}
static std::string file(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
int main()
{
    return ascii(appinfo_values::proxyBaseUrl) == file("$work/url.txt")
            && ascii(appinfo_values::googleClientId) == file("$work/client.txt")
        ? 0 : 1;
}
CPP
"$1" -std=c++20 -Werror -I"$work" "$work/check.cpp" -o "$work/check" || exit 1
"$work/check" || { echo "the values changed on their way into the header"; exit 1; }
echo "build values kept as given"
