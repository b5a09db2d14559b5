#!/usr/bin/env bash
# Reads the import table of each Windows program or DLL given and fails,
# naming each offender, on any DLL or function that Windows 7 SP1 lacks.
#
#     scripts/importacoes-windows7.sh FILE.exe|FILE.dll ...
#
# The Windows loader refuses such a file before main() runs ("The procedure
# entry point ... could not be located"), and Wine, which implements every
# one of them and reports itself as Windows 7, never shows it: only the
# import table can. The lists below are denylists, not complete ones: a
# function looked up at run time is not seen here, and only a real Windows 7
# SP1 proves that the program starts.
set -euo pipefail

# DLLs that Windows 7 SP1 does not have (shell patterns, compared in lower
# case). api-ms-win-core-synch-l1-2-0 comes with MinGW's libsynchronization.a,
# which binds even long-standing calls (Sleep, the critical sections) to it.
dlls_ausentes=(
    shcore
    api-ms-win-core-synch-l1-2-*
    api-ms-win-core-winrt-*
    api-ms-win-ro-*
    api-ms-win-crt-*
    ucrtbase
    vcruntime140
    d3d12
    dcomp
    api-ms-win-core-path-*
    api-ms-win-core-libraryloader-l1-2-*
    api-ms-win-core-file-l1-2-*
    api-ms-win-core-processthreads-l1-1-1
    api-ms-win-core-localization-l1-2-*
    api-ms-win-core-heap-l2-*
)

# Functions that Windows 7 SP1 as shipped lacks, whatever DLL names them:
# from Windows 8 on, or only with later updates (SetDefaultDllDirectories and
# AddDllDirectory need KB2533623, and are looked up at run time instead).
funcoes_ausentes="
AddDllDirectory AddResourceAttributeAce AddScopedPolicyIDAce AddVirtualDiskParent AdjustWindowRectExForDpi
ApplySnapshotVhdSet AreDpiAwarenessContextsEqual BAD_MEMORY_CALLBACK_ROUTINE BCryptCreateMultiHash BCryptHash
BCryptProcessMultiOperations BreakMirrorVirtualDisk CertIsWeakHash CheckTokenCapability CheckTokenMembershipEx
CoAllowUnmarshalerCLSID CoDecodeProxy CoDecrementMTAUsage CoIncrementMTAUsage CoWaitForMultipleObjects
CompareObjectHandles CreateAppContainerProfile CreateDXGIFactory2 CreateFile2 CryptProtectDataNoUI
CryptUnprotectDataNoUI CveEventWrite DCompositionCreateDevice DeleteAppContainerProfile DeleteSnapshotVhdSet
DeleteVirtualDiskMetadata DeriveAppContainerSidFromAppContainerName DeriveCapabilitySidsFromName
DiscardVirtualMemory DwmRenderGesture DwmShowContact DwmTetherContact EnableMouseInPointer
EnableNonClientDpiScaling EnumDynamicTimeZoneInformation EnumerateVirtualDiskMetadata
EvaluateProximityToPolygon EvaluateProximityToRect GetAppContainerAce GetAppContainerFolderPath
GetAppContainerRegistryLocation GetAwarenessFromDpiAwarenessContext GetCachedSigningLevel
GetCurrentPackageFullName GetCurrentPackageId GetCurrentThreadStackLimits GetDisplayAutoRotationPreferences
GetDpiForMonitor GetDpiForShellUIComponent GetDpiForSystem GetDpiForWindow GetDpiFromDpiAwarenessContext
GetDynamicTimeZoneInformationEffectiveYears GetFirmwareEnvironmentVariableExA
GetFirmwareEnvironmentVariableExW GetFirmwareType GetMemoryErrorHandlingCapabilities GetPointerCursorId
GetPointerDevice GetPointerDeviceCursors GetPointerDeviceProperties GetPointerDeviceRects GetPointerDevices
GetPointerFrameInfo GetPointerFrameInfoHistory GetPointerFramePenInfo GetPointerFramePenInfoHistory
GetPointerFrameTouchInfo GetPointerFrameTouchInfoHistory GetPointerInfo GetPointerInfoHistory
GetPointerInputTransform GetPointerPenInfo GetPointerPenInfoHistory GetPointerTouchInfo
GetPointerTouchInfoHistory GetPointerType GetProcessDpiAwareness GetProcessInformation
GetProcessMitigationPolicy GetProcessReference GetRawPointerDeviceData GetScaleFactorForDevice
GetScaleFactorForMonitor GetSystemDpiForProcess GetSystemMetricsForDpi GetSystemTimePreciseAsFileTime
GetSystemWow64Directory2A GetSystemWow64Directory2W GetThemeAnimationProperty GetThemeAnimationTransform
GetThemeTimingFunction GetThreadDescription GetThreadDpiAwarenessContext GetThreadDpiHostingBehavior
GetThreadInformation GetUnpredictedMessagePos GetVirtualDiskMetadata GetWindowDpiAwarenessContext
GetWindowDpiHostingBehavior GetWindowFeedbackSetting InheritWindowMonitor InitializeTouchInjection
InjectTouchInput InterlockedPushListSListEx IsMouseInPointerEnabled IsMousePointerEnabled IsNativeVhdBoot
IsValidDpiAwarenessContext IsValidNLSVersion IsWow64GuestMachineSupported IsWow64Process2 LoadPackagedLibrary
LogicalToPhysicalPointForPerMonitorDPI MirrorVirtualDisk ModifyVhdSet NCryptCreateClaim NCryptKeyDerivation
NCryptVerifyClaim OfferVirtualMemory OpenFileMappingFromApp OpenThemeDataForDpi OperationEnd OperationStart
PackTouchHitTestingProximityEvaluation PhysicalToLogicalPointForPerMonitorDPI PrefetchVirtualMemory
QueryChangesVirtualDisk ReclaimVirtualMemory RegisterBadMemoryNotification RegisterPointerDeviceNotifications
RegisterPointerInputTarget RegisterPointerInputTargetEx RegisterScaleChangeEvent
RegisterScaleChangeNotifications RegisterTouchHitTestingWindow ResizeVirtualDisk
RevokeScaleChangeNotifications RoActivateInstance RoGetActivationFactory RoInitialize RtlCrc32 RtlCrc64
SetCachedSigningLevel SetCoalescableTimer SetDefaultDllDirectories SetDisplayAutoRotationPreferences
SetFirmwareEnvironmentVariableExA SetFirmwareEnvironmentVariableExW SetProcessDpiAwareness
SetProcessDpiAwarenessContext SetProcessInformation SetProcessMitigationPolicy SetProcessReference
SetProcessValidCallTargets SetProcessValidCallTargetsForMappedView SetThreadDescription
SetThreadDpiAwarenessContext SetThreadDpiHostingBehavior SetThreadInformation SetVirtualDiskMetadata
SetWindowFeedbackSetting SkipPointerFrameMessages SystemParametersInfoForDpi SystemTimeToTzSpecificLocalTimeEx
TzSpecificLocalTimeToSystemTimeEx UnmapViewOfFileEx UnregisterBadMemoryNotification
UnregisterPointerInputTarget UnregisterPointerInputTargetEx UnregisterScaleChangeEvent VirtualAllocFromApp
VirtualProtectFromApp WTSGetServiceSessionId WTSIsServerContainer WaitForDebugEventEx WaitOnAddress
WakeByAddressAll WakeByAddressSingle WindowsCreateString WindowsCreateStringReference WindowsDeleteString
WindowsGetStringRawBuffer Wow64SetThreadDefaultGuestMachine
"

[ $# -gt 0 ] || { echo "uso: $0 ARQUIVO.exe|ARQUIVO.dll ..." >&2; exit 2; }
# One objdump reads both word sizes.
objdump=x86_64-w64-mingw32-objdump
command -v "$objdump" >/dev/null || objdump=i686-w64-mingw32-objdump

ruins=0
for arquivo in "$@"; do
    nome=$(basename "$arquivo")
    # "DLL Name: X" opens each DLL's list; its members follow as
    # "<vma> <hint> <name>". Ordinal-only members have no name to check.
    importacoes=$("$objdump" -p "$arquivo" | awk '
        /^\tDLL Name: / { dll = $3; print dll; next }
        /^[^\t]/ { dll = "" }
        dll != "" && /^\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_?@][^ ]*$/ { print dll "!" $NF }')
    if [ -z "$importacoes" ]; then
        echo "FALHA: $nome: nenhuma importação lida (não é um arquivo PE?)" >&2
        ruins=$((ruins + 1))
        continue
    fi
    achados=()
    while IFS= read -r linha; do
        dll=${linha%%!*}
        minusculo=${dll,,}
        if [ "$linha" = "$dll" ]; then
            for padrao in "${dlls_ausentes[@]}"; do
                # shellcheck disable=SC2053  # the pattern is meant to match
                if [[ $minusculo == $padrao ]] || [[ $minusculo == $padrao.dll ]]; then
                    achados+=("$dll (a DLL inteira)")
                    break
                fi
            done
        else
            funcao=${linha#*!}
            case " ${funcoes_ausentes//$'\n'/ } " in
                *" $funcao "*) achados+=("$dll!$funcao") ;;
            esac
        fi
    done <<<"$importacoes"
    if [ ${#achados[@]} -eq 0 ]; then
        echo "    $nome: $(grep -vc '!' <<<"$importacoes") DLLs, $(grep -c '!' <<<"$importacoes") funções importadas, todas presentes no Windows 7 SP1"
    else
        echo "FALHA: $nome importa o que o Windows 7 SP1 não tem (${#achados[@]}):" >&2
        printf '    %s\n' "${achados[@]}" >&2
        ruins=$((ruins + 1))
    fi
done
exit $((ruins > 0))
