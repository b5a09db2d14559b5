// Runs a fuzz target's entry point over files, without libFuzzer: the seeds
// and every input kept because it once found a fault are replayed by the
// normal test suite, with the ordinary compiler. Arguments are files or
// folders (every regular file in them, in name order). Any fault aborts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *dados, size_t tamanho);

int main(int argc, char **argv)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> arquivos;
    for (int i = 1; i < argc; ++i) {
        if (fs::is_directory(argv[i])) {
            for (const fs::directory_entry &e : fs::directory_iterator(argv[i]))
                if (e.is_regular_file())
                    arquivos.push_back(e.path());
        } else {
            arquivos.emplace_back(argv[i]);
        }
    }
    std::sort(arquivos.begin(), arquivos.end());
    for (const fs::path &a : arquivos) {
        std::ifstream f(a, std::ios::binary);
        if (!f) {
            std::fprintf(stderr, "reproduz: não foi possível ler %s\n", a.string().c_str());
            return 1;
        }
        const std::string dados((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(dados.data()), dados.size());
    }
    std::printf("%zu entradas reproduzidas sem falha\n", arquivos.size());
    return arquivos.empty() ? 1 : 0;
}
