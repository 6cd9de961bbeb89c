<?php
/*
Plugin Name: Wrenfieldmoor for WordPress
Description: Receives websites deployed from Wrenfieldmoor: server details, file transfer and the runner page that puts the site in place. Stand-in of the companion plug-in for the test stack.
Version: 1.2.0
Author: Wrenfieldmoor
*/

// Every XML-RPC method authenticates its caller as a WordPress user who may manage the site;
// every path a transfer writes is checked to stay inside the transfer's own folder. A transfer
// belongs to the deployment session that opened it (the one the user was given with the server
// details): it takes files only from that session's user while that session is the site's, and
// the runner page (database_runner.php) works only for that session, which its clean-up ends.
// Giving out a session and opening a transfer happen one at a time, so the runner's settings
// always name the session the transfer was opened for. The received files and database parts
// wait in a private folder outside the web root; in the site's qj-deploy folder there are only
// the runner page and its settings, a PHP file that answers nothing when asked for over the web
// (no .htaccess is needed for either).

if (!defined('ABSPATH')) {
    exit;
}

define('WRENFIELDMOOR_VERSION', '1.2.0');
// The capability a user needs to deploy over a site.
define('WRENFIELDMOOR_CAPABILITY', 'manage_options');
// How long a deployment session stays usable.
define('WRENFIELDMOOR_SESSION_SECONDS', DAY_IN_SECONDS);
// The largest uncompressed piece accepted from a zipped upload piece.
define('WRENFIELDMOOR_MAX_PIECE', 16 * 1024 * 1024);

add_filter('xmlrpc_methods', function ($methods) {
    $methods['qj_get_server_details'] = 'wrenfieldmoor_get_server_details';
    $methods['qj_begin_xfer'] = 'wrenfieldmoor_begin_xfer';
    $methods['qj_receive_xfer'] = 'wrenfieldmoor_receive_xfer';
    return $methods;
});

// The folder of the runner page and its settings.
function wrenfieldmoor_xfer_dir()
{
    return ABSPATH . 'qj-deploy';
}

// The private folder of the transfer under way (files/ and db/), or '' when none is open. It
// lies outside the web root: in WRENFIELDMOOR_PRIVATE_DIR when the site defines it, else in the
// system's temporary folder, under a random name made afresh for each transfer.
function wrenfieldmoor_private_dir()
{
    $dir = get_option('wrenfieldmoor_private', '');
    if (!is_string($dir) || $dir === '' || !preg_match('/\/wrenfieldmoor-[0-9a-f]{32}\z/', $dir)
        || is_link($dir) || !is_dir($dir)) {
        return '';
    }
    return $dir;
}

// The record of the open transfer in its private folder: the user and the session that opened
// it.
function wrenfieldmoor_transfer_record($private)
{
    return $private . '/transfer.json';
}

// Runs $work while no other request of this site gives out a session or opens, fills or replaces
// a transfer: a database lock named after the site's tables, held at most a minute.
function wrenfieldmoor_exclusive($work)
{
    global $wpdb;
    $name = 'wrenfieldmoor-' . md5(DB_NAME . '|' . $wpdb->prefix);
    if ((int) $wpdb->get_var($wpdb->prepare('SELECT GET_LOCK(%s, 60)', $name)) !== 1) {
        return new IXR_Error(503, 'The site is busy with another deployment. Please try again.');
    }
    try {
        return $work();
    } finally {
        $wpdb->query($wpdb->prepare('SELECT RELEASE_LOCK(%s)', $name));
    }
}

function wrenfieldmoor_private_parent()
{
    $parent = defined('WRENFIELDMOOR_PRIVATE_DIR') ? WRENFIELDMOOR_PRIVATE_DIR : sys_get_temp_dir();
    return rtrim($parent, '/');
}

// Switches the test suites set through the option "wrenfieldmoor_test" (JSON): another version
// or file-system method, a missing member, a fault on the n-th upload post, another answer to
// the opening call, and a log of the pieces received. Absent on a real site.
function wrenfieldmoor_test_switch($name)
{
    $raw = get_option('wrenfieldmoor_test', '');
    if (!is_string($raw) || $raw === '') {
        return null;
    }
    $switches = json_decode($raw, true);
    return is_array($switches) && array_key_exists($name, $switches) ? $switches[$name] : null;
}

// The user behind a call, or the fault to answer with. The first two parameters of every method
// are the user name and the password.
function wrenfieldmoor_login($args)
{
    global $wp_xmlrpc_server;
    if (!is_array($args) || count($args) < 2 || !is_string($args[0]) || !is_string($args[1])) {
        return new IXR_Error(400, 'Missing user name or password.');
    }
    $user = $wp_xmlrpc_server->login($args[0], $args[1]);
    if (!$user) {
        return $wp_xmlrpc_server->error;
    }
    if (!user_can($user, WRENFIELDMOOR_CAPABILITY)) {
        return new IXR_Error(403, 'Sorry, you are not allowed to deploy to this site.');
    }
    return $user;
}

function wrenfieldmoor_bytes($ini)
{
    $ini = trim((string) $ini);
    if ($ini === '') {
        return 0;
    }
    $n = (int) $ini;
    switch (strtolower(substr($ini, -1))) {
        case 'g':
            $n *= 1024;
            // fall through
        case 'm':
            $n *= 1024;
            // fall through
        case 'k':
            $n *= 1024;
    }
    return $n;
}

// qj_get_server_details(user, password): the live database settings, the document root, the
// upload budget, the file-system method and a fresh deployment session.
function wrenfieldmoor_get_server_details($args)
{
    $user = wrenfieldmoor_login($args);
    if ($user instanceof IXR_Error) {
        return $user;
    }
    require_once ABSPATH . 'wp-admin/includes/file.php';

    $session = bin2hex(random_bytes(16));

    // The budget is the server's own post limit; the client keeps every post, envelope and
    // Base64 included, within it, and a post above it is refused.
    $post_max = wrenfieldmoor_bytes(ini_get('post_max_size'));
    $budget = $post_max > 0 ? $post_max : 1048576;
    $switched = wrenfieldmoor_test_switch('max_upload');
    if ($switched !== null) {
        $budget = (int) $switched;
    }

    $details = array(
        'QJ_VERSION' => WRENFIELDMOOR_VERSION,
        'DB_HOST' => DB_HOST,
        'DB_NAME' => DB_NAME,
        'DB_PASSWORD' => DB_PASSWORD,
        'DB_USER' => DB_USER,
        'DOCUMENT_ROOT' => untrailingslashit(ABSPATH),
        'session_id' => $session,
        'MAX_UPLOAD' => $budget,
        'FS_METHOD' => get_filesystem_method(),
    );
    $issued = wrenfieldmoor_exclusive(function () use ($session, $user, $budget) {
        return update_option('wrenfieldmoor_session', array(
            'hash' => hash('sha256', $session),
            'user' => $user->ID,
            'expires' => time() + WRENFIELDMOOR_SESSION_SECONDS,
            'budget' => $budget,
        ), false);
    });
    if ($issued instanceof IXR_Error) {
        return $issued;
    }
    foreach (array('version' => 'QJ_VERSION', 'fs_method' => 'FS_METHOD') as $switch => $member) {
        $value = wrenfieldmoor_test_switch($switch);
        if ($value !== null) {
            $details[$member] = $value;
        }
    }
    $omit = wrenfieldmoor_test_switch('omit');
    if (is_array($omit)) {
        foreach ($omit as $member) {
            unset($details[$member]);
        }
    }
    return $details;
}

function wrenfieldmoor_remove_tree($path)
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
            $ok = wrenfieldmoor_remove_tree($path . '/' . $entry) && $ok;
        }
    }
    return @rmdir($path) && $ok;
}

function wrenfieldmoor_write_private($file, $content)
{
    $old = umask(077);
    $ok = file_put_contents($file, $content, LOCK_EX) !== false;
    umask($old);
    return $ok;
}

// qj_begin_xfer(user, password): opens a transfer, and starts a cancelled one afresh: the
// transfer folder is emptied and given the runner page, which is told the live database and the
// session the user was given with the server details.
function wrenfieldmoor_begin_xfer($args)
{
    $user = wrenfieldmoor_login($args);
    if ($user instanceof IXR_Error) {
        return $user;
    }
    return wrenfieldmoor_exclusive(function () use ($user) {
        return wrenfieldmoor_open_transfer($user);
    });
}

// The session of the site when it is the user's and still valid, else null.
function wrenfieldmoor_user_session($user)
{
    $session = get_option('wrenfieldmoor_session');
    if (!is_array($session) || !isset($session['hash'], $session['user'], $session['expires'])
        || (int) $session['user'] !== (int) $user->ID || (int) $session['expires'] < time()) {
        return null;
    }
    return $session;
}

function wrenfieldmoor_open_transfer($user)
{
    $session = wrenfieldmoor_user_session($user);
    if ($session === null) {
        return new IXR_Error(403, 'No deployment session for this user. Fetch the server details first.');
    }

    $dir = wrenfieldmoor_xfer_dir();
    if (is_link($dir) || (file_exists($dir) && !is_dir($dir))) {
        return new IXR_Error(500, 'The transfer folder is not a folder.');
    }
    wrenfieldmoor_remove_tree($dir);
    $old = wrenfieldmoor_private_dir();
    if ($old !== '') {
        wrenfieldmoor_remove_tree($old);
    }
    $private = wrenfieldmoor_private_parent() . '/wrenfieldmoor-' . bin2hex(random_bytes(16));
    // mkdir fails on anything already there, a planted link included.
    if (!@mkdir($private, 0700) || !mkdir($private . '/files', 0700) || !mkdir($private . '/db', 0700)
        || !wp_mkdir_p($dir)
        || !wrenfieldmoor_write_private(wrenfieldmoor_transfer_record($private), wp_json_encode(array(
            'user' => (int) $user->ID,
            'session_hash' => $session['hash'],
        )))) {
        return new IXR_Error(500, 'Unable to create the transfer folder.');
    }
    update_option('wrenfieldmoor_private', $private, false);
    global $wpdb;
    $config = array(
        'root' => ABSPATH,
        'private' => $private,
        'db_host' => DB_HOST,
        'db_name' => DB_NAME,
        'db_user' => DB_USER,
        'db_password' => DB_PASSWORD,
        'db_charset' => defined('DB_CHARSET') && DB_CHARSET ? DB_CHARSET : 'utf8mb4',
        'options_table' => $wpdb->options,
        'session_hash' => $session['hash'],
        'expires' => (int) $session['expires'],
    );
    // The settings answer nothing over the web: run, they stop at once. The runner reads them
    // as data, never through PHP's compiled-script cache, which would go on serving the settings
    // of the transfer before for a moment after they are replaced.
    $settings = "<?php http_response_code(404); exit; __halt_compiler();\n" . wp_json_encode($config);
    if (!wrenfieldmoor_write_private($dir . '/runner-config.php', $settings)
        || !copy(__DIR__ . '/database_runner.php', $dir . '/database_runner.php')) {
        return new IXR_Error(500, 'Unable to prepare the transfer folder.');
    }

    $reply = wrenfieldmoor_test_switch('begin_reply');
    return is_string($reply) ? $reply : 'ok';
}

// A piece's path as sent ("/wp-content/style.css") made relative, or false when it could leave
// the transfer folder or reach the transfer's own files.
function wrenfieldmoor_piece_path($path)
{
    if (!is_string($path) || strlen($path) < 2 || $path[0] !== '/') {
        return false;
    }
    if (strpos($path, "\0") !== false || strpos($path, '\\') !== false) {
        return false;
    }
    $parts = explode('/', substr($path, 1));
    foreach ($parts as $part) {
        if ($part === '' || $part === '.' || $part === '..') {
            return false;
        }
    }
    if (strcasecmp($parts[0], 'qj-deploy') === 0) {
        return false;
    }
    return implode('/', $parts);
}

// The data of a zipped piece: the one entry "temp-qj-deploy", read without writing any entry to
// disk, so no name inside the archive can place a file.
function wrenfieldmoor_unzip_piece($bytes)
{
    $tmp = wp_tempnam('wrenfieldmoor-piece');
    if (!$tmp || file_put_contents($tmp, $bytes) === false) {
        return false;
    }
    $data = false;
    $zip = new ZipArchive();
    if ($zip->open($tmp) === true) {
        $stat = $zip->statName('temp-qj-deploy');
        if ($stat !== false && $stat['size'] <= WRENFIELDMOOR_MAX_PIECE) {
            $data = $zip->getFromName('temp-qj-deploy');
        }
        $zip->close();
    }
    @unlink($tmp);
    return $data;
}

function wrenfieldmoor_test_log($line)
{
    if (wrenfieldmoor_test_switch('log_pieces')) {
        file_put_contents(WP_CONTENT_DIR . '/wrenfieldmoor-test.log', $line . "\n", FILE_APPEND | LOCK_EX);
    }
}

// qj_receive_xfer(user, password, [path, compressed, data] ...): appends each piece to its file
// in the transfer folder; the pieces of one file come in order.
function wrenfieldmoor_receive_xfer($args)
{
    $user = wrenfieldmoor_login($args);
    if ($user instanceof IXR_Error) {
        return $user;
    }
    return wrenfieldmoor_exclusive(function () use ($user, $args) {
        return wrenfieldmoor_receive_pieces($user, $args);
    });
}

function wrenfieldmoor_receive_pieces($user, $args)
{
    $dir = wrenfieldmoor_xfer_dir();
    $private = wrenfieldmoor_private_dir();
    $files = $private . '/files';
    $root = $private === '' ? false : realpath($files);
    if (!is_file($dir . '/runner-config.php') || $root === false) {
        return new IXR_Error(409, 'No transfer is open.');
    }
    // Only the session that opened the transfer adds to it.
    $record = json_decode((string) @file_get_contents(wrenfieldmoor_transfer_record($private)), true);
    $session = wrenfieldmoor_user_session($user);
    if (!is_array($record) || !isset($record['user'], $record['session_hash']) || $session === null
        || (int) $record['user'] !== (int) $user->ID || !hash_equals((string) $record['session_hash'], (string) $session['hash'])) {
        return new IXR_Error(403, 'This transfer belongs to another deployment session.');
    }
    // A post above the budget the server details named is refused whole.
    $budget = isset($session['budget']) ? (int) $session['budget'] : 0;
    $length = isset($_SERVER['CONTENT_LENGTH']) ? (int) $_SERVER['CONTENT_LENGTH'] : 0;
    if ($budget > 0 && $length > $budget) {
        return new IXR_Error(413, 'A post of ' . $length . ' bytes is above the budget of ' . $budget . ' bytes.');
    }

    $fault_at = wrenfieldmoor_test_switch('receive_fault_at');
    if ($fault_at !== null) {
        $count = (int) @file_get_contents($private . '/receive-count') + 1;
        file_put_contents($private . '/receive-count', (string) $count);
        if ($count === (int) $fault_at) {
            return new IXR_Error(4, 'Injected failure');
        }
    }

    $pieces = array_slice($args, 2);
    if (count($pieces) % 3 !== 0) {
        return new IXR_Error(400, 'Incomplete piece.');
    }
    wrenfieldmoor_test_log('post ' . count($pieces) / 3 . ' ' . $length);
    for ($i = 0; $i < count($pieces); $i += 3) {
        $path = $pieces[$i];
        $compressed = (bool) $pieces[$i + 1];
        $data = $pieces[$i + 2];
        $relative = wrenfieldmoor_piece_path($path);
        if ($relative === false) {
            return new IXR_Error(400, 'Refused path: ' . (is_string($path) ? $path : ''));
        }
        if (!is_string($data)) {
            $data = '';
        }
        $size = strlen($data);
        if ($compressed) {
            $data = wrenfieldmoor_unzip_piece($data);
            if ($data === false) {
                return new IXR_Error(400, 'Unreadable compressed piece: ' . $path);
            }
        }
        $target = $files . '/' . $relative;
        $folder = dirname($target);
        if (!is_dir($folder) && !wp_mkdir_p($folder)) {
            return new IXR_Error(500, 'Unable to create the folder of ' . $path);
        }
        $real = realpath($folder);
        if ($real === false || ($real !== $root && strpos($real, $root . '/') !== 0) || is_link($target) || is_dir($target)) {
            return new IXR_Error(400, 'Refused path: ' . $path);
        }
        if (file_put_contents($target, $data, FILE_APPEND | LOCK_EX) === false) {
            return new IXR_Error(500, 'Unable to write ' . $path);
        }
        wrenfieldmoor_test_log('piece ' . $path . ' ' . ($compressed ? 'zip' : 'raw') . ' ' . $size . ' ' . strlen($data));
    }
    return 'ok';
}
