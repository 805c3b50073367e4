// Packs the editor's resources package at build time from a manifest.
//
//   gmr_pack_resources <manifest> <source folder> <output package> [<dependency file>]
//
// Each manifest line is "<kind> <entry name> <source>", the source relative to the source
// folder; blank lines and lines starting with '#' are skipped. Kinds:
//   file                       the file's bytes as they are
//   installed                  a file's bytes as they are, from a package scripts/install-deps.sh
//                              installs; the source is its absolute path
//   built                      a file's bytes as they are, made by the build before packing; the
//                              source is relative to the output package's folder
//   vertex, fragment, compute  a GLSL source compiled to SPIR-V
//   layouts                    a folder of Dear ImGui ini texts, packed as a nested package with
//                              one entry per "*.ini" file, named by the file name without ".ini"
//   folder                     every file below a folder, subfolders too, each as it is, named
//                              by the entry name, '/' and its path below the folder; in path order,
//                              names starting with '.' left out. A missing folder packs nothing.
//                              "folder <entry name> <source> except <path> ..." also leaves out
//                              the files at those paths below the folder (a page for developers
//                              beside the help pages, say)
// Entries keep the manifest's order and layouts their file names' order, and nothing of the
// build (time, folder, user) goes in, so the same inputs give the same bytes. The dependency
// file, in make's form, names every input read, for the build to know when to pack again.
// Any failure prints one line naming the manifest line and the cause, writes nothing and exits 1.

#include "glimmora.h"
#include "package_entry.h"
#include "tool_shutdown.h"

#include <shaderc/shaderc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Window layout names are kept in 32-byte texts by the editor.
constexpr size_t kMaxLayoutName = 31;

struct Failure {
    std::string message;
};

struct Packer {
    std::string manifest;
    fs::path built_root;
    int line = 0;
    std::vector<std::string> inputs;
    shaderc_compiler_t compiler = nullptr;
    fs::path shader_folder; // of the shader being compiled: its includes are read from there

    ~Packer()
    {
        if (compiler) shaderc_compiler_release(compiler);
    }

    [[noreturn]] void Fail(const std::string &why) const
    {
        throw Failure{manifest + ":" + std::to_string(line) + ": " + why};
    }

    // `whence` says where a missing file should have come from.
    std::string ReadFile(const fs::path &path, const char *whence = nullptr)
    {
        std::error_code error;
        if (!fs::is_regular_file(path, error))
            Fail("missing file '" + path.string() + "'" + (whence ? std::string(": ") + whence : std::string()));
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) Fail("cannot read '" + path.string() + "'");
        inputs.push_back(path.string());
        return bytes;
    }

    // One `#include "name"` of a shader: the file beside the including one. The result and its
    // texts live until the compiler releases them.
    struct IncludedFile {
        shaderc_include_result result;
        std::string name;
        std::string text;
    };

    static shaderc_include_result *ResolveInclude(void *user, const char *requested, int, const char *requesting,
                                                  size_t)
    {
        Packer *packer = (Packer *)user;
        IncludedFile *file = new IncludedFile{};
        const fs::path from = fs::path(requesting).parent_path();
        const fs::path path = (from.empty() ? packer->shader_folder : from) / requested;
        std::error_code error;
        if (fs::is_regular_file(path, error)) {
            std::ifstream in(path, std::ios::binary);
            file->text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            file->name = path.string();
            packer->inputs.push_back(file->name);
        } else {
            // An empty source name is how an include reports its failure; the text says why.
            file->text = "cannot open '" + path.string() + "'";
        }
        file->result = {file->name.c_str(), file->name.size(), file->text.c_str(), file->text.size(), file};
        return &file->result;
    }

    static void ReleaseInclude(void *, shaderc_include_result *result)
    {
        delete (IncludedFile *)result->user_data;
    }

    std::string CompileGlsl(const fs::path &path, shaderc_shader_kind kind)
    {
        const std::string source = ReadFile(path);
        if (!compiler) compiler = shaderc_compiler_initialize();
        if (!compiler) Fail("the shader compiler could not start");
        shaderc_compile_options_t options = shaderc_compile_options_initialize();
        if (!options) Fail("the shader compiler could not start");
        shader_folder = path.parent_path();
        shaderc_compile_options_set_include_callbacks(options, ResolveInclude, ReleaseInclude, this);
        shaderc_compile_options_set_target_env(options, shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_2);
        shaderc_compilation_result_t result = shaderc_compile_into_spv(
            compiler, source.data(), source.size(), kind, path.filename().c_str(), "main", options);
        shaderc_compile_options_release(options);
        const bool ok = result && shaderc_result_get_compilation_status(result) == shaderc_compilation_status_success;
        std::string spirv;
        std::string message = result ? shaderc_result_get_error_message(result) : "no result";
        if (ok) spirv.assign(shaderc_result_get_bytes(result), shaderc_result_get_length(result));
        if (result) shaderc_result_release(result);
        if (!ok) {
            while (!message.empty() && message.back() == '\n') message.pop_back();
            Fail("'" + path.string() + "' does not compile: " + message);
        }
        return spirv;
    }

    // The ini files of the folder as a package image, in file-name order.
    std::string PackLayouts(const fs::path &folder)
    {
        std::error_code error;
        if (!fs::is_directory(folder, error)) Fail("missing folder '" + folder.string() + "'");
        inputs.push_back(folder.string());
        std::vector<fs::path> files;
        for (const fs::directory_entry &item : fs::directory_iterator(folder, error))
            if (item.path().extension() == ".ini" && item.is_regular_file()) files.push_back(item.path());
        if (error) Fail("cannot list '" + folder.string() + "'");
        std::sort(files.begin(), files.end());
        gmr_package *layouts = gmr_CreatePackage("");
        if (!layouts) Fail("out of memory");
        std::string image;
        try {
            for (const fs::path &file : files) {
                const std::string name = file.stem().string();
                if (name.empty() || name.size() > kMaxLayoutName)
                    Fail("layout name '" + name + "' must have 1 to " + std::to_string(kMaxLayoutName) + " characters");
                Add(layouts, name, ReadFile(file));
            }
            gmr_stream *saved = gmr_SavePackageToMemory(layouts);
            if (!saved) Fail("out of memory");
            image.assign(saved->data, saved->size);
            gmr_FreeStream(saved);
        } catch (...) {
            gmr_FreePackage(layouts);
            throw;
        }
        gmr_FreePackage(layouts);
        return image;
    }

    // Every file below the folder, entry "<prefix>/<path below the folder>". The folder and each
    // subfolder are inputs, so a file added anywhere below packs again; for a missing folder its
    // parent is, so the folder's arrival does.
    void PackFolder(gmr_package *package, const std::string &prefix, const fs::path &folder,
                    const std::vector<std::string> &left_out)
    {
        std::error_code error;
        if (!fs::exists(folder, error)) {
            inputs.push_back(folder.parent_path().string());
            return;
        }
        if (!fs::is_directory(folder, error)) Fail("'" + folder.string() + "' is not a folder");
        inputs.push_back(folder.string());
        std::vector<fs::path> files;
        fs::recursive_directory_iterator walk(folder, error), end;
        for (; !error && walk != end; walk.increment(error)) {
            const fs::path &path = walk->path();
            if (path.filename().string().starts_with(".")) {
                if (walk->is_directory()) walk.disable_recursion_pending();
                continue;
            }
            if (walk->is_directory()) inputs.push_back(path.string());
            else if (walk->is_regular_file()) files.push_back(path);
        }
        if (error) Fail("cannot list '" + folder.string() + "'");
        std::sort(files.begin(), files.end());
        for (const fs::path &file : files) {
            const std::string below = fs::relative(file, folder).generic_string();
            if (std::find(left_out.begin(), left_out.end(), below) == left_out.end())
                Add(package, prefix + "/" + below, ReadFile(file));
        }
    }

    void Add(gmr_package *package, const std::string &name, const std::string &bytes)
    {
        if (name.empty() || name.size() >= GMR_PACKAGE_NAME_CAPACITY)
            Fail("entry name '" + name + "' must have 1 to " + std::to_string(GMR_PACKAGE_NAME_CAPACITY - 1) + " characters");
        if (gmr_PackageHasEntry(package, name.c_str())) Fail("entry '" + name + "' is named twice");
        if (!AddPackageBytes(package, name.c_str(), bytes.data(), bytes.size())) Fail("out of memory");
    }

    void PackLine(gmr_package *package, const fs::path &root, const std::string &text)
    {
        std::istringstream fields(text);
        std::string kind, name, source, extra;
        if (!(fields >> kind >> name >> source)) Fail("expected '<kind> <entry name> <source>'");
        std::vector<std::string> left_out;
        if (fields >> extra) {
            if (kind != "folder" || extra != "except") Fail("expected '<kind> <entry name> <source>'");
            for (std::string path; fields >> path;) left_out.push_back(path);
            if (left_out.empty()) Fail("expected the paths a folder leaves out after 'except'");
        }
        const fs::path path = root / source;
        if (kind == "file")
            Add(package, name, ReadFile(path));
        else if (kind == "installed") {
            if (!fs::path(source).is_absolute()) Fail("an installed file is named by its absolute path");
            Add(package, name, ReadFile(source, "run scripts/install-deps.sh (as root) to install it"));
        }
        else if (kind == "built")
            Add(package, name, ReadFile(built_root / source, "the build makes it before packing"));
        else if (kind == "vertex")
            Add(package, name, CompileGlsl(path, shaderc_vertex_shader));
        else if (kind == "fragment")
            Add(package, name, CompileGlsl(path, shaderc_fragment_shader));
        else if (kind == "compute")
            Add(package, name, CompileGlsl(path, shaderc_compute_shader));
        else if (kind == "layouts")
            Add(package, name, PackLayouts(path));
        else if (kind == "folder")
            PackFolder(package, name, path, left_out);
        else
            Fail("unknown kind '" + kind + "' (file, installed, built, vertex, fragment, compute, layouts or folder)");
    }

    void Pack(gmr_package *package, const fs::path &root)
    {
        std::ifstream in(manifest);
        if (!in) throw Failure{manifest + ": cannot open the manifest"};
        inputs.push_back(manifest);
        std::string text;
        while (std::getline(in, text)) {
            ++line;
            const size_t first = text.find_first_not_of(" \t\r");
            if (first == std::string::npos || text[first] == '#') continue;
            PackLine(package, root, text);
        }
    }
};

// make's form: spaces and '#' in paths are escaped, '$' doubled.
std::string Escaped(const std::string &path)
{
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

bool WriteDependencies(const std::string &path, const std::string &output, const std::vector<std::string> &inputs)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << Escaped(output) << ":";
    for (const std::string &input : inputs) out << " \\\n  " << Escaped(input);
    out << "\n";
    return out.good();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4 && argc != 5) {
        fprintf(stderr, "usage: %s <manifest> <source folder> <output package> [<dependency file>]\n", argv[0]);
        return 2;
    }
    const std::string output = fs::absolute(argv[3]).string();
    if (!gmr_Initialise(1, 64ull << 20)) {
        fprintf(stderr, "gmr_pack_resources: the library could not start\n");
        return 1;
    }
    Packer packer;
    packer.manifest = fs::absolute(argv[1]).string();
    packer.built_root = fs::path(output).parent_path();
    gmr_package *package = gmr_CreatePackage(output.c_str());
    int status = 0;
    try {
        if (!package) throw Failure{"out of memory"};
        packer.Pack(package, fs::absolute(argv[2]));
        if (!gmr_SavePackage(package)) throw Failure{"cannot write '" + output + "'"};
        if (argc == 5 && !WriteDependencies(argv[4], output, packer.inputs))
            throw Failure{std::string("cannot write '") + argv[4] + "'"};
    } catch (const Failure &failure) {
        fprintf(stderr, "gmr_pack_resources: %s\n", failure.message.c_str());
        status = 1;
    }
    gmr_FreePackage(package);
    ShutdownQuietly("gmr_pack_resources");
    return status;
}
