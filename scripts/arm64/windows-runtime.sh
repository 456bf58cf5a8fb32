#!/usr/bin/env bash
# Builds a compiler runtime for aarch64 Windows (mingw-w64 headers and msvcrt
# CRT, compiler-rt builtins, libunwind, libc++abi, libc++, all static) with
# the machine's clang-14 and lld-14, from the source tarballs of Debian's own
# mingw-w64 and llvm-toolchain-14 packages. Debian ships no such runtime.
#
#   windows-runtime.sh SOURCES OUT JOBS
#
# SOURCES holds the tarballs (apt-get source --download-only); OUT receives
# bin/ (aarch64-w64-mingw32-* wrappers), sysroot/ and resource/ (clang's
# resource folder with the builtins added). It always builds from nothing:
# the caller renames OUT into place once this has succeeded.
set -euo pipefail

src=$(cd "$1" && pwd) out=$2 jobs=$3
triple=aarch64-w64-mingw32
mkdir -p "$out"
out=$(cd "$out" && pwd)
sys=$out/sysroot res=$out/resource bin=$out/bin work=$out/work
mkdir -p "$sys" "$bin" "$work"

mingw_tar=$(ls "$src"/mingw-w64_*.orig.tar.* | head -1)
llvm_tar=$(ls "$src"/llvm-toolchain-14_*.orig.tar.* | head -1)

# clang's resource folder is copied so that the builtins can be added to it
# without writing into /usr.
res_src=$(clang-14 -print-resource-dir)
cp -r "$res_src" "$res"

# The wrappers find the runtime from where they are: it is built in one
# folder and renamed into place.
for tool in clang clang++; do
  cat >"$bin/$triple-$tool" <<WRAP
#!/bin/sh
top=\$(cd "\$(dirname "\$0")/.." && pwd)
exec ${tool/clang/clang-14} --target=$triple --sysroot="\$top/sysroot" -resource-dir "\$top/resource" \\
  -rtlib=compiler-rt -unwindlib=libunwind -stdlib=libc++ -fuse-ld=lld -Wno-unused-command-line-argument "\$@"
WRAP
  chmod +x "$bin/$triple-$tool"
done
sed -i 's/clang-14++/clang++-14/' "$bin/$triple-clang++"
for tool in ar ranlib dlltool objdump nm strip rc; do
  ln -sf "$(command -v llvm-$tool-14)" "$bin/$triple-$tool"
done
export PATH=$bin:$PATH

echo "windows-runtime: unpacking sources"
tar -xf "$mingw_tar" -C "$work"
mingw_dir=$(ls -d "$work"/mingw-w64-*/)
llvm_top=$(basename "${llvm_tar%.orig.tar.*}")
tar -xf "$llvm_tar" -C "$work" "$llvm_top"/{cmake,compiler-rt,libcxx,libcxxabi,libunwind,runtimes} \
  "$llvm_top"/llvm/cmake "$llvm_top"/llvm/utils/llvm-lit
llvm_dir=$work/$llvm_top

echo "windows-runtime: mingw-w64 headers"
mkdir -p "$work/headers" && cd "$work/headers"
"$mingw_dir"/mingw-w64-headers/configure --host=$triple --prefix="$sys" \
  --with-default-msvcrt=msvcrt >/dev/null
make -s install >/dev/null

echo "windows-runtime: mingw-w64 CRT"
mkdir -p "$work/crt" && cd "$work/crt"
"$mingw_dir"/mingw-w64-crt/configure --host=$triple --prefix="$sys" \
  --disable-lib32 --disable-lib64 --enable-libarm64 --with-default-msvcrt=msvcrt \
  CC=$triple-clang AR=$triple-ar RANLIB=$triple-ranlib DLLTOOL=$triple-dlltool >/dev/null
make -s -j"$jobs" >/dev/null 2>&1 || make -j1 >&2
make -s install >/dev/null

cross=(-DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=aarch64
  -DCMAKE_C_COMPILER=$triple-clang -DCMAKE_CXX_COMPILER=$triple-clang++
  -DCMAKE_C_COMPILER_TARGET=aarch64-w64-windows-gnu -DCMAKE_CXX_COMPILER_TARGET=aarch64-w64-windows-gnu
  -DCMAKE_C_COMPILER_WORKS=ON -DCMAKE_CXX_COMPILER_WORKS=ON
  -DCMAKE_AR="$bin/$triple-ar" -DCMAKE_RANLIB="$bin/$triple-ranlib"
  -DCMAKE_FIND_ROOT_PATH="$sys" -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY
  -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER
  -DCMAKE_BUILD_TYPE=Release)

echo "windows-runtime: compiler-rt builtins"
cmake -S "$llvm_dir/compiler-rt/lib/builtins" -B "$work/builtins" "${cross[@]}" \
  -DCOMPILER_RT_DEFAULT_TARGET_ONLY=ON -DCOMPILER_RT_USE_BUILTINS_LIBRARY=ON \
  -DLLVM_CONFIG_PATH="" >/dev/null
cmake --build "$work/builtins" --parallel "$jobs" >/dev/null
builtins=$(find "$work/builtins" -name 'libclang_rt.builtins-aarch64.a' | head -1)
[[ -n $builtins ]] || { echo "windows-runtime: the builtins build made no libclang_rt.builtins-aarch64.a" >&2; exit 1; }
mkdir -p "$res/lib/windows"
cp "$builtins" "$res/lib/windows/"

echo "windows-runtime: libunwind, libc++abi, libc++"
cmake -S "$llvm_dir/runtimes" -B "$work/runtimes" "${cross[@]}" \
  -DCMAKE_INSTALL_PREFIX="$sys" -DLLVM_PATH="$llvm_dir/llvm" \
  -DLLVM_ENABLE_RUNTIMES="libunwind;libcxxabi;libcxx" \
  -DLIBUNWIND_ENABLE_SHARED=OFF -DLIBUNWIND_USE_COMPILER_RT=ON \
  -DLIBCXXABI_ENABLE_SHARED=OFF -DLIBCXXABI_USE_COMPILER_RT=ON -DLIBCXXABI_USE_LLVM_UNWINDER=ON \
  -DLIBCXXABI_ENABLE_STATIC_UNWINDER=ON -DLIBCXXABI_HAS_WIN32_THREAD_API=ON \
  -DLIBCXX_ENABLE_SHARED=OFF -DLIBCXX_USE_COMPILER_RT=ON -DLIBCXX_HAS_WIN32_THREAD_API=ON \
  -DLIBCXX_CXX_ABI=libcxxabi -DLIBCXX_ENABLE_STATIC_ABI_LIBRARY=ON \
  -DLIBCXX_ENABLE_EXPERIMENTAL_LIBRARY=OFF -DLIBCXX_INCLUDE_BENCHMARKS=OFF \
  -DLIBCXX_INCLUDE_TESTS=OFF -DLIBCXXABI_INCLUDE_TESTS=OFF -DLIBUNWIND_INCLUDE_TESTS=OFF \
  -DLIBCXX_LIBDIR_SUFFIX="" -DLIBCXXABI_LIBDIR_SUFFIX="" -DLIBUNWIND_LIBDIR_SUFFIX="" >/dev/null
cmake --build "$work/runtimes" --parallel "$jobs" >/dev/null
cmake --install "$work/runtimes" >/dev/null

rm -rf "$work"
echo "windows-runtime: done"
