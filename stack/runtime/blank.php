<?php
// The local runtime's notice receiver. The program tells it what it has just done, either over
// HTTP (?qj_runtime=<url-encoded JSON>) or from the command line (qj_runtime=<the same, with
// every "%" written as "~">). Each notice is appended as one JSON line to tmp/runtime.log.

$stack = dirname(__DIR__);
// The command line runs as root (through the privileged helper), but records its notice with the
// rights of the web server, the log's other writer: the log lies in a folder that account and
// the program's user may change, so whatever stands at the log's name when it is opened (a link
// swapped in after the check below) leads nowhere that account could not write by itself.
if (PHP_SAPI === 'cli' && posix_geteuid() === 0) {
    wfm_give_up_root('www-data');
}
// Notices come from this machine only, whatever the web server's configuration says.
if (PHP_SAPI !== 'cli' && !in_array($_SERVER['REMOTE_ADDR'] ?? '', array('127.0.0.1', '::1'), true)) {
    http_response_code(403);
    exit;
}
$raw = null;
if (PHP_SAPI === 'cli') {
    foreach (array_slice($argv, 1) as $arg) {
        if (strncmp($arg, 'qj_runtime=', 11) === 0) {
            $raw = rawurldecode(str_replace('~', '%', substr($arg, 11)));
        }
    }
} elseif (isset($_GET['qj_runtime'])) {
    $raw = (string) $_GET['qj_runtime'];
}

if ($raw === null) {
    echo "ready\n";
    exit(0);
}

$notice = json_decode($raw, true);
if (!is_array($notice) || !isset($notice['action']) || !is_string($notice['action'])) {
    if (PHP_SAPI !== 'cli') {
        http_response_code(400);
    }
    echo "not a notice\n";
    exit(PHP_SAPI === 'cli' ? 1 : 0);
}

wfm_record($stack . '/tmp/runtime.log',
    json_encode($notice, JSON_UNESCAPED_SLASHES | JSON_UNESCAPED_UNICODE) . "\n");

// A new site may bring a set-up script of its own; it runs once and is removed (by the program,
// when the web server's user may not write the site's folder). Only the web server runs it, as
// the web server's user: the command line runs as root (through the privileged helper) and only
// records the notice, since the script is a file the user writes.
if (PHP_SAPI !== 'cli' && $notice['action'] === 'site_created' && isset($notice['info'][0]) && is_string($notice['info'][0])) {
    $root = wfm_site_root($notice['info'][0]);
    if ($root !== null && is_file($root . '/blueprint.php')) {
        $script = $root . '/blueprint.php';
        try {
            (function () use ($script) { include $script; })();
        } catch (Throwable $e) {
            error_log('blueprint.php of ' . $notice['info'][0] . ': ' . $e->getMessage());
        }
        @unlink($script);
    }
}
echo "ok\n";

// Appends the line to the log. The log lies in the stack's tmp folder, which the web server and
// the program's user may write, so it is never written through a link: a missing log is made
// anew (O_EXCL, which fails on a link), an existing one must be the plain file that was opened.
function wfm_record(string $log, string $line): void
{
    $before = @lstat($log);
    if ($before === false) {
        $mask = umask(0007);
        $h = @fopen($log, 'x');
        umask($mask);
    } else {
        $h = ($before['mode'] & 0170000) === 0100000 && $before['nlink'] === 1 ? @fopen($log, 'a') : false;
        $now = $h !== false ? fstat($h) : false;
        if ($h !== false && ($now === false || $now['ino'] !== $before['ino'] || $now['dev'] !== $before['dev'])) {
            fclose($h);
            $h = false;
        }
    }
    if ($h === false) {
        error_log('runtime: cannot record a notice in ' . $log);
        return;
    }
    flock($h, LOCK_EX);
    fwrite($h, $line);
    flock($h, LOCK_UN);
    fclose($h);
}

// Becomes the account for good (its groups too, among them the stack's, which may write the
// log), or ends without recording anything.
function wfm_give_up_root(string $name): void
{
    $account = posix_getpwnam($name);
    if ($account === false || !posix_setgid($account['gid'])
        || !posix_initgroups($name, $account['gid']) || !posix_setuid($account['uid'])
        || posix_geteuid() === 0 || posix_getegid() === 0) {
        fwrite(STDERR, "runtime: cannot give up root's rights; the notice is not recorded\n");
        exit(1);
    }
}

// The folder the web server serves a registered site from: the DocumentRoot of the virtual
// host whose ServerName is the site's, in the program's section of the virtual hosts (installed
// by the privileged helper, readable by the web server's account). The program's preferences,
// which also name it, are for the program's user alone.
function wfm_site_root(string $name): ?string
{
    $vhosts = dirname(__DIR__) . '/apache/conf/extra/httpd-vhosts.conf';
    $text = is_readable($vhosts) ? (string) file_get_contents($vhosts) : '';
    $begin = strpos($text, '### Begin Wrenfieldmoor');
    $end = strpos($text, '### End Wrenfieldmoor');
    if ($name === '' || $begin === false || $end === false || $end < $begin) {
        return null;
    }
    $root = null;
    foreach (explode("\n", substr($text, $begin, $end - $begin)) as $line) {
        $line = trim($line);
        if (preg_match('/^DocumentRoot "([^"]+)"$/', $line, $m)) {
            $root = $m[1];
        } elseif (preg_match('/^ServerName (\S+)$/', $line, $m) && $m[1] === $name && $root !== null) {
            return is_dir($root) ? rtrim($root, '/') : null;
        } elseif (strncmp($line, '</VirtualHost>', 14) === 0) {
            $root = null;
        }
    }
    return null;
}
