// A DLL that needs another (ecf-dependencia.dll, tests/windows/dependencia.cpp)
// through its import table, as the printer maker's library may need its own,
// for carga-confiavel.exe.
extern "C" __declspec(dllimport) int ecf_dependencia();

extern "C" __declspec(dllexport) int ecf_dependente()
{
    return ecf_dependencia() + 1;
}
