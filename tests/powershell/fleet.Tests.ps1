# The scripts of docs/fleet.md, as tools/fleet_doc.py extracts them into
# $env:FLEET_SCRIPTS, against a stand-in program that writes a chosen report
# and ends with a chosen code; the cases tagged Wine run the real program
# ($env:FLEET_EXE under $env:FLEET_WINE_RUN) and read the report it wrote.
# $env:FLEET_PWSH starts PowerShell as an agent does.

BeforeAll {
    $scripts = $env:FLEET_SCRIPTS
    $system = 'S-1-5-18'

    # A support folder holding the stand-in desinstalador.exe. It writes the
    # file named by $env:STANDIN_REPORT to its --report= path (nothing when
    # unset) with "@AGORA@" made the time it runs, its arguments to args.txt,
    # and exits with $env:STANDIN_EXIT.
    function New-Pasta {
        $pasta = Join-Path $TestDrive ([guid]::NewGuid())
        New-Item -ItemType Directory $pasta | Out-Null
        $exe = Join-Path $pasta 'desinstalador.exe'
        Set-Content -LiteralPath $exe -Value @'
#!/bin/sh
dir=$(dirname "$0")
printf '%s\n' "$@" > "$dir/args.txt"
for a in "$@"; do case "$a" in --report=*) report="${a#--report=}";; esac; done
if [ -n "$STANDIN_REPORT" ]; then sed "s/@AGORA@/$(date +%Y-%m-%dT%H:%M:%S%:z)/g" "$STANDIN_REPORT" > "$report"; fi
exit "${STANDIN_EXIT:-0}"
'@
        chmod +x $exe
        return $pasta
    }

    function Stamp([datetimeoffset]$t) { $t.ToString("yyyy-MM-ddTHH:mm:sszzz") }

    # A report as the program writes it; started when the stand-in runs unless told.
    function New-Relatorio([string]$result, [int]$exitCode = 0, [object[]]$candidates = @(), [string]$motivo = '',
                           [string]$startedAt = '@AGORA@', [int]$pending = 0) {
        $r = [ordered]@{ version = '1.0.0'; machine = 'PC01'; user = 'SYSTEM'; elevated = $true
            startedAt = $startedAt; arguments = @(); mode = 'x'; modeKey = 'unattended'; result = $result
            warnings = @(); logPath = ''; configPath = ''; candidates = $candidates
            counts = [ordered]@{ removed = 0; preserved = 0; pendingRestart = $pending; hostsRemoved = 0
                                 failed = @($candidates | Where-Object { $_.outcome -eq 'failed' }).Count }
            processes = @(); restartRequired = $pending -gt 0 }
        if ($result -ne 'running') {
            $r.endedAt = $startedAt
            $r.exitCode = $exitCode
        }
        if ($motivo) { $r.error = $motivo }
        $path = Join-Path $TestDrive "$([guid]::NewGuid()).json"
        Set-Content -LiteralPath $path -Value (ConvertTo-Json $r -Depth 5) -Encoding utf8
        return $path
    }

    function Item([string]$outcome = 'listed', [bool]$userData = $false, [bool]$programFiles = $false) {
        $c = [ordered]@{ kind = 'dir'; path = 'C:\Program Files\Corvimbra Tavrek'; detail = ''
                         userData = $userData; programFiles = $programFiles; outcome = $outcome }
        if ($outcome -eq 'failed') { $c.error = 'DeleteFileW C:\x: Acesso negado.'; $c.errorCode = '5' }
        return $c
    }

    # What a test put in place of the system's commands goes away after it.
    function Reset-StandIns {
        Remove-Item Function:\Get-Acl, Function:\Get-CimInstance -ErrorAction SilentlyContinue
        Remove-Item Env:\STANDIN_REPORT, Env:\STANDIN_EXIT -ErrorAction SilentlyContinue
    }

    # A support folder whose desinstalador.exe is the real program under Wine.
    # The paths the scripts give it become Windows paths (C: below the
    # prefix's drive, Z: for the rest of /).
    # An elevated run writes its fixed log only in a folder that no other user
    # may change, up to the volume root: the folder lives on the prefix's C:
    # drive (whose root is the prefix's own folder), not below /tmp.
    function New-PastaWine {
        $env:FLEET_DRIVE_C = Join-Path (Split-Path $env:FLEET_WINE_RUN) 'wineprefix/drive_c'
        $pasta = Join-Path $env:FLEET_DRIVE_C ('frota-' + [guid]::NewGuid())
        New-Item -ItemType Directory $pasta | Out-Null
        $exe = Join-Path $pasta 'desinstalador.exe'
        Set-Content -LiteralPath $exe -Value @'
#!/bin/sh
for a in "$@"; do
  shift
  case "$a" in
    --*=/*)
      v="${a#*=}"
      case "$v" in
        "$FLEET_DRIVE_C"/*) v="C:${v#"$FLEET_DRIVE_C"}" ;;
        *) v="Z:$v" ;;
      esac
      a="${a%%=*}=$(printf '%s' "$v" | tr / '\\')" ;;
  esac
  set -- "$@" "$a"
done
exec "$FLEET_WINE_RUN" "$FLEET_EXE" "$@"
'@
        chmod +x $exe
        return $pasta
    }

    # Runs one script of the page; its output lines and exit code.
    function Invoke-Script([string]$name, [string]$pasta, [string]$report, [int]$exitCode = 0, [hashtable]$more = @{}) {
        $env:STANDIN_REPORT = $report
        $env:STANDIN_EXIT = "$exitCode"
        $global:LASTEXITCODE = $null
        $out = & (Join-Path $scripts $name) -Pasta $pasta @more
        return [pscustomobject]@{ Out = @($out); Code = $LASTEXITCODE }
    }
}

Describe 'detectar.ps1' {
    AfterEach { Reset-StandIns }

    It 'a clean machine is 0, and the program ran as a dry run with a fixed log' {
        $pasta = New-Pasta
        $r = Invoke-Script 'detectar.ps1' $pasta (New-Relatorio 'dryRun' 0 @((Item -userData $true)))
        $r.Code | Should -Be 0
        $r.Out | Should -Be @('limpo')
        Get-Content (Join-Path $pasta 'args.txt') | Should -Be @('--dry-run', '--all-users',
            "--log=$(Join-Path $pasta 'desinstalador-deteccao.log')", "--report=$(Join-Path $pasta 'desinstalador-deteccao.json')")
    }

    It 'leftovers are 1; protected ones count only with RemoverTudo' {
        $items = @((Item), (Item -programFiles $true), (Item -userData $true))
        (Invoke-Script 'detectar.ps1' (New-Pasta) (New-Relatorio 'dryRun' 0 $items)).Out | Should -Be @('encontrado: 1 item(ns)')
        $all = Invoke-Script 'detectar.ps1' (New-Pasta) (New-Relatorio 'dryRun' 0 $items) -more @{ RemoverTudo = $true }
        $all.Code | Should -Be 1
        $all.Out | Should -Be @('encontrado: 3 item(ns)')
    }

    # As an agent runs it: a new PowerShell with -File and the switch alone.
    It 'RemoverTudo is a switch that pwsh -File takes' {
        $env:STANDIN_REPORT = New-Relatorio 'dryRun' 0 @((Item -programFiles $true))
        $out = & $env:FLEET_PWSH -NoProfile -NonInteractive -File (Join-Path $scripts 'detectar.ps1') -Pasta (New-Pasta) -RemoverTudo
        $LASTEXITCODE | Should -Be 1
        $out | Should -Be @('encontrado: 1 item(ns)')
    }

    It 'the fixed log is kept under 1 MiB: past 512 KiB it replaces the previous one' {
        $pasta = New-Pasta
        $log = Join-Path $pasta 'desinstalador-deteccao.log'
        $anterior = Join-Path $pasta 'desinstalador-deteccao.anterior.log'
        Set-Content -LiteralPath $anterior -Value 'o mais antigo'
        Set-Content -LiteralPath $log -Value ('x' * 600KB) -NoNewline
        (Invoke-Script 'detectar.ps1' $pasta (New-Relatorio 'dryRun' 0 @())).Code | Should -Be 0
        (Get-Item -LiteralPath $anterior).Length | Should -Be 600KB
        Test-Path -LiteralPath $log | Should -BeFalse  # the stand-in writes no log
        Set-Content -LiteralPath $log -Value 'pequeno'
        (Invoke-Script 'detectar.ps1' $pasta (New-Relatorio 'dryRun' 0 @())).Code | Should -Be 0
        Get-Content -LiteralPath $log | Should -Be 'pequeno'
        (Get-Item -LiteralPath $anterior).Length | Should -Be 600KB
    }

    It 'a pending restart is 0 until the machine restarts' {
        $pasta = New-Pasta
        $ontem = [datetimeoffset]::Now.AddDays(-1)
        Copy-Item (New-Relatorio 'removed' 0 @((Item 'pendingRestart')) -startedAt (Stamp $ontem) -pending 1) `
            (Join-Path $pasta 'desinstalador-relatorio.json')
        $items = @((Item))
        function global:Get-CimInstance { [pscustomobject]@{ LastBootUpTime = [datetime]::Now.AddDays(-2) } }
        $r = Invoke-Script 'detectar.ps1' $pasta (New-Relatorio 'dryRun' 0 $items)
        $r.Code | Should -Be 0
        $r.Out | Should -Be @('reboot pendente: 1 item(ns)')
        function global:Get-CimInstance { [pscustomobject]@{ LastBootUpTime = [datetime]::Now.AddHours(-1) } }
        $r = Invoke-Script 'detectar.ps1' $pasta (New-Relatorio 'dryRun' 0 $items)
        $r.Code | Should -Be 1
        $r.Out | Should -Be @('encontrado: 1 item(ns)')
    }

    It 'a report that is not from this run is no answer: <name>' -ForEach @(
        @{ name = 'an older report left in place'; stale = $true; result = 'dryRun' }
        @{ name = 'a run that died half-way'; stale = $false; result = 'running' }
    ) {
        $pasta = New-Pasta
        $old = New-Relatorio $result 0 @() -startedAt (Stamp ([datetimeoffset]::Now.AddMinutes(-5)))
        Copy-Item $old (Join-Path $pasta 'desinstalador-deteccao.json')
        $now = if ($stale) { '' } else { New-Relatorio 'running' }
        $r = Invoke-Script 'detectar.ps1' $pasta $now
        $r.Code | Should -Be 1
        $r.Out | Should -Be @('deteccao falhou (codigo 0): sem relatorio desta execucao')
    }

    It 'a report not owned by SYSTEM or the administrators is refused where the owner can be read' {
        $owner = 'S-1-5-21-1-2-3-1001'
        function global:Get-Acl {
            $acl = [pscustomobject]@{}
            $acl | Add-Member ScriptMethod GetOwner { param($type) [pscustomobject]@{ Value = $owner } }.GetNewClosure()
            return $acl
        }
        $report = New-Relatorio 'dryRun' 0 @()
        (Invoke-Script 'detectar.ps1' (New-Pasta) $report).Out | Should -Be @('deteccao falhou (codigo 0): sem relatorio desta execucao')
        $owner = $system
        function global:Get-Acl {
            $acl = [pscustomobject]@{}
            $acl | Add-Member ScriptMethod GetOwner { param($type) [pscustomobject]@{ Value = 'S-1-5-18' } }
            return $acl
        }
        (Invoke-Script 'detectar.ps1' (New-Pasta) $report).Out | Should -Be @('limpo')
    }

    It 'the program ending with <code> is 1, with its reason' -ForEach @(
        @{ code = 1; result = 'interrupted'; motivo = 'execucao interrompida pelo usuario' }
        @{ code = 2; result = 'configError'; motivo = 'config C:\a.json invalida: x' }
        @{ code = 3; result = 'elevationFailed'; motivo = 'confirmacao UAC nao realizada' }
    ) {
        $r = Invoke-Script 'detectar.ps1' (New-Pasta) (New-Relatorio $result $code @() $motivo) $code
        $r.Code | Should -Be 1
        $r.Out | Should -Be @("deteccao falhou (codigo $code): $motivo")
    }
}

Describe 'corrigir.ps1' {
    AfterEach { Reset-StandIns }

    It 'ends with the program''s code and says what happened: <result>' -ForEach @(
        @{ result = 'removed'; code = 0; items = @('removed', 'removed'); lines = @('removed: removidos 0, preservados 0, pendentes de reboot 0, falhas 0') }
        @{ result = 'partialFailure'; code = 1; items = @('removed', 'failed')
           lines = @('partialFailure: removidos 0, preservados 0, pendentes de reboot 0, falhas 1',
                     'falha: C:\Program Files\Corvimbra Tavrek: DeleteFileW C:\x: Acesso negado.') }
        @{ result = 'configError'; code = 2; items = @(); motivo = 'config C:\a.json invalida: x'
           lines = @('configError: removidos 0, preservados 0, pendentes de reboot 0, falhas 0', 'erro: config C:\a.json invalida: x') }
        @{ result = 'elevationFailed'; code = 3; items = @(); motivo = 'confirmacao UAC nao realizada'
           lines = @('elevationFailed: removidos 0, preservados 0, pendentes de reboot 0, falhas 0', 'erro: confirmacao UAC nao realizada') }
    ) {
        $pasta = New-Pasta
        $candidates = @($items | ForEach-Object { Item $_ })
        $r = Invoke-Script 'corrigir.ps1' $pasta (New-Relatorio $result $code $candidates "$motivo") $code
        $r.Code | Should -Be $code
        $r.Out | Should -Be $lines
        Get-Content (Join-Path $pasta 'args.txt') | Should -Be @('--yes', '--all-users',
            "--log=$(Join-Path $pasta 'desinstalador.log')", "--report=$(Join-Path $pasta 'desinstalador-relatorio.json')")
    }

    It 'a restart still needed ends with 3010, unless something failed: <name>' -ForEach @(
        @{ name = 'pending only'; items = @('removed', 'pendingRestart'); code = 0; result = 'removed'; expected = 3010 }
        @{ name = 'pending and a failure'; items = @('pendingRestart', 'failed'); code = 1; result = 'partialFailure'; expected = 1 }
    ) {
        $candidates = @($items | ForEach-Object { Item $_ })
        $pending = @($items | Where-Object { $_ -eq 'pendingRestart' }).Count
        $r = Invoke-Script 'corrigir.ps1' (New-Pasta) (New-Relatorio $result $code $candidates -pending $pending) $code
        $r.Code | Should -Be $expected
        if ($expected -eq 3010) { $r.Out[-1] | Should -Be 'reinicio necessario para concluir a remocao' }
    }

    It 'without a report of this run it never ends with 0' {
        $pasta = New-Pasta
        Copy-Item (New-Relatorio 'removed' 0 @() -startedAt (Stamp ([datetimeoffset]::Now.AddDays(-1)))) `
            (Join-Path $pasta 'desinstalador-relatorio.json')
        $r = Invoke-Script 'corrigir.ps1' $pasta ''
        $r.Code | Should -Be 1
        $r.Out | Should -Be @('sem relatorio desta execucao (codigo 0)')
        $killed = Invoke-Script 'corrigir.ps1' $pasta (New-Relatorio 'running') 137
        $killed.Code | Should -Be 137
    }
}

Describe 'as an app: instalar.ps1 and regra-deteccao.ps1' {
    AfterEach { Reset-StandIns }

    It 'installing copies the package to the support folder and ends with the correction''s code' {
        $pacote = New-Pasta
        foreach ($nome in 'detectar.ps1', 'corrigir.ps1', 'instalar.ps1') { Copy-Item (Join-Path $scripts $nome) $pacote }
        $pasta = Join-Path $TestDrive ([guid]::NewGuid())
        $env:STANDIN_REPORT = New-Relatorio 'removed' 0 @((Item 'pendingRestart')) -pending 1
        $global:LASTEXITCODE = $null
        & (Join-Path $pacote 'instalar.ps1') -Pasta $pasta -RemoverTudo | Out-Null
        $LASTEXITCODE | Should -Be 3010
        foreach ($nome in 'desinstalador.exe', 'detectar.ps1', 'corrigir.ps1', 'instalar.ps1') {
            Test-Path -LiteralPath (Join-Path $pasta $nome) | Should -BeTrue
        }
        Get-Content (Join-Path $pasta 'args.txt') | Should -Contain '--remove-userdata'
    }

    It 'the rule detects the app only on a clean machine: <name>' -ForEach @(
        @{ name = 'clean'; items = @(); copied = $true; out = @('assinador removido: limpo') }
        @{ name = 'leftovers'; items = @('listed'); copied = $true; out = @() }
        @{ name = 'not copied yet'; items = @(); copied = $false; out = @() }
    ) {
        $pasta = New-Pasta
        if ($copied) { Copy-Item (Join-Path $scripts 'detectar.ps1') $pasta }
        $candidates = @($items | ForEach-Object { Item $_ })
        $r = Invoke-Script 'regra-deteccao.ps1' $pasta (New-Relatorio 'dryRun' 0 $candidates)
        $r.Code | Should -Be 0
        $r.Out | Should -Be $out
    }
}

# The real program under Wine, in the test prefix, with a hosts file of our
# own: detection finds its line, the correction removes it, and detection
# then finds the machine clean, each script reading the report it wrote.
Describe 'the real program under Wine' -Tag 'Wine' {
    AfterEach {
        Reset-StandIns
        Remove-Item Env:\DESINSTALADOR_HOSTS -ErrorAction SilentlyContinue
        if ($pasta) { Remove-Item -LiteralPath $pasta -Recurse -Force -ErrorAction SilentlyContinue }
    }

    It 'detection, correction and detection again' {
        $pasta = New-PastaWine
        $hosts = Join-Path $pasta 'hosts'
        Set-Content -LiteralPath $hosts -Value "127.0.0.1 localhost`r`n127.0.0.1 tavrek-signer.local`r`n" -NoNewline
        $env:DESINSTALADOR_HOSTS = 'C:' + $hosts.Substring($env:FLEET_DRIVE_C.Length).Replace('/', '\')

        $antes = Invoke-Script 'detectar.ps1' $pasta ''
        $antes.Out | Should -Be @('encontrado: 1 item(ns)')
        $antes.Code | Should -Be 1
        $deteccao = Get-Content -Raw (Join-Path $pasta 'desinstalador-deteccao.json') | ConvertFrom-Json
        $deteccao.result | Should -Be 'dryRun'
        $deteccao.candidates.kind | Should -Be @('hosts')

        $correcao = Invoke-Script 'corrigir.ps1' $pasta ''
        $correcao.Out | Should -Be @('removed: removidos 1, preservados 0, pendentes de reboot 0, falhas 0')
        $correcao.Code | Should -Be 0
        Get-Content -Raw -LiteralPath $hosts | Should -Be "127.0.0.1 localhost`r`n"
        $relatorio = Get-Content -Raw (Join-Path $pasta 'desinstalador-relatorio.json') | ConvertFrom-Json
        $relatorio.candidates.outcome | Should -Be @('removed')
        $relatorio.arguments | Should -Contain '--all-users'
        Test-Path -LiteralPath (Join-Path $pasta 'desinstalador.log') | Should -BeTrue

        $depois = Invoke-Script 'detectar.ps1' $pasta ''
        $depois.Out | Should -Be @('limpo')
        $depois.Code | Should -Be 0
    }
}
