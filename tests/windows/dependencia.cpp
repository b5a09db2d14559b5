// The dependency of ecf-dependente.dll (tests/windows/dependente.cpp), for
// carga-confiavel.exe: where a library's own dependencies are looked for.
extern "C" __declspec(dllexport) int ecf_dependencia()
{
    return 42;
}
