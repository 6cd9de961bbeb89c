<?php
// The runner page of a deployment, copied into the site's qj-deploy folder when a transfer opens.
//   POST database_runner.php with the form session_id=<id>&operation=move_files|database|cleanup
// It works without WordPress, whose files and database it replaces, from the settings the
// plug-in wrote beside it, and only for the session the plug-in gave the deploying user; the
// session comes in the body only, never in the address, and the clean-up ends it. The received
// files wait in the transfer's private folder, outside the web root. Each operation answers
// "ok", or the reason it failed.

header('Content-Type: text/plain; charset=utf-8');
header('Cache-Control: no-store');

function runner_answer($status, $text)
{
    http_response_code($status);
    echo $text;
    exit;
}

// The settings the plug-in wrote beside the page, read as data (the data follows the PHP that
// keeps them from answering over the web).
function runner_settings($file)
{
    $text = is_file($file) ? @file_get_contents($file) : false;
    $mark = '__halt_compiler();';
    $at = is_string($text) ? strpos($text, $mark) : false;
    if ($at === false) {
        return null;
    }
    $config = json_decode(substr($text, $at + strlen($mark)), true);
    foreach (array('root', 'private', 'db_host', 'db_name', 'db_user', 'db_password', 'db_charset', 'options_table', 'session_hash', 'expires') as $key) {
        if (!is_array($config) || !array_key_exists($key, $config)) {
            return null;
        }
    }
    return $config;
}

$dir = __DIR__;
$config = runner_settings($dir . '/runner-config.php');
if (!is_array($config)) {
    runner_answer(404, 'No transfer is open.');
}
$session = isset($_POST['session_id']) && is_string($_POST['session_id']) ? $_POST['session_id'] : '';
if ($session === '' || !hash_equals((string) $config['session_hash'], hash('sha256', $session)) || (int) $config['expires'] < time()) {
    runner_answer(403, 'Forbidden');
}

function runner_remove_tree($path)
{
    if (is_link($path) || is_file($path)) {
        return @unlink($path);
    }
    if (!is_dir($path)) {
        return true;
    }
    $ok = true;
    foreach (scandir($path) as $entry) {
        if ($entry !== '.' && $entry !== '..') {
            $ok = runner_remove_tree($path . '/' . $entry) && $ok;
        }
    }
    return @rmdir($path) && $ok;
}

// True when $path is $folder or lies below it (both resolved).
function runner_inside($path, $folder)
{
    return $path === $folder || strpos($path, rtrim($folder, '/') . '/') === 0;
}

// Moves every received file into the site root. The database parts stay in the transfer folder,
// out of the web server's reach, for the database steps.
function runner_move_files($dir, $config)
{
    $root = realpath($config['root']);
    $files = realpath($config['private'] . '/files');
    $transfer = realpath($dir);
    if ($root === false || $files === false) {
        return 'The transfer folder is missing.';
    }
    $failed = array();
    $it = new RecursiveIteratorIterator(
        new RecursiveDirectoryIterator($files, FilesystemIterator::SKIP_DOTS),
        RecursiveIteratorIterator::SELF_FIRST
    );
    $moves = array();
    foreach ($it as $item) {
        if ($item->isLink()) {
            $failed[] = substr($item->getPathname(), strlen($files));
        } elseif ($item->isFile()) {
            $moves[] = substr($item->getPathname(), strlen($files) + 1);
        }
    }
    foreach ($moves as $relative) {
        $source = $files . '/' . $relative;
        if (preg_match('/^database\d*\.sql$/i', $relative)) {
            if (!rename($source, $config['private'] . '/db/' . strtolower($relative))) {
                $failed[] = '/' . $relative;
            }
            continue;
        }
        $target = $root . '/' . $relative;
        $folder = dirname($target);
        if (!is_dir($folder) && !@mkdir($folder, 0755, true)) {
            $failed[] = '/' . $relative;
            continue;
        }
        $real = realpath($folder);
        // No folder of the site may lead out of it, nor into the transfer's own folder.
        if ($real === false || !runner_inside($real, $root) || runner_inside($real, $transfer)) {
            $failed[] = '/' . $relative;
            continue;
        }
        if (is_link($target)) {
            @unlink($target);
        }
        if (is_dir($target) || !rename($source, $target)) {
            $failed[] = '/' . $relative;
        }
    }
    return $failed ? 'Unable to move: ' . implode(', ', $failed) : 'ok';
}

function runner_connect($config)
{
    $host = $config['db_host'];
    $port = null;
    $socket = null;
    if (preg_match('/^(.*?):(.*)$/', $host, $m)) {
        $host = $m[1];
        if (ctype_digit($m[2])) {
            $port = (int) $m[2];
        } else {
            $socket = $m[2];
        }
    }
    mysqli_report(MYSQLI_REPORT_OFF);
    $db = @new mysqli($host, $config['db_user'], $config['db_password'], $config['db_name'], $port, $socket);
    if ($db->connect_errno) {
        return 'Unable to connect to the database: ' . $db->connect_error;
    }
    $db->set_charset($config['db_charset']);
    return $db;
}

// Loads the next database part: database1.sql at the first request, then database2.sql, and
// so on. Each request moves on by one part, also after a part failed.
function runner_database($config)
{
    $counter = $config['private'] . '/db/next';
    $next = max(1, (int) @file_get_contents($counter));
    file_put_contents($counter, (string) ($next + 1));
    $part = $config['private'] . '/db/database' . $next . '.sql';
    if (!is_file($part)) {
        return 'No database part ' . $next . '.';
    }
    $db = runner_connect($config);
    if (is_string($db)) {
        return $db;
    }
    $sql = file_get_contents($part);
    $error = '';
    if ($sql !== false && trim($sql) !== '') {
        if ($db->multi_query($sql)) {
            do {
                if ($result = $db->store_result()) {
                    $result->free();
                }
            } while ($db->more_results() && $db->next_result());
        }
        if ($db->errno) {
            $error = $db->error;
        }
    }
    $db->close();
    @unlink($part);
    return $error === '' ? 'ok' : $error;
}

// Ends the deployment: its session is struck from the site's options (the one the database
// steps loaded, or the site's own), and the private and runner folders go.
function runner_cleanup($dir, $config)
{
    $db = runner_connect($config);
    if (!is_string($db)) {
        $table = str_replace('`', '', $config['options_table']);
        $db->query("DELETE FROM `$table` WHERE option_name IN ('wrenfieldmoor_session', 'wrenfieldmoor_private')");
        $db->close();
    }
    $private = runner_remove_tree($config['private']);
    return runner_remove_tree($dir) && $private ? 'ok' : 'Unable to delete the transfer folder.';
}

$operation = isset($_POST['operation']) && is_string($_POST['operation']) ? $_POST['operation'] : '';
switch ($operation) {
    case 'move_files':
        runner_answer(200, runner_move_files($dir, $config));
        break;
    case 'database':
        runner_answer(200, runner_database($config));
        break;
    case 'cleanup':
        runner_answer(200, runner_cleanup($dir, $config));
        break;
    default:
        runner_answer(400, 'Unknown operation.');
}
