<?php
// Writes the database administrator's password (read from standard input, never from the
// command line) into the program's preferences file as "dbPass":
//
//   php admin-password.php <preferences file> < password
//
// A missing file is made with that key alone; in an existing one every other key stays where it
// is, in the program's own layout (four spaces, slashes and letters as they are). The file is
// replaced whole (a new file renamed over it) and only its owner may read it: it holds passwords.
// A file the program could not read either is left as it is, and the set-up says so.

function fail(string $why): void
{
    fwrite(STDERR, "stack: $why\n");
    exit(1);
}

[$_, $file] = $argv + [null, null];
if ($file === null || $argc !== 2) {
    fail('usage: php admin-password.php <preferences file> < password');
}
$password = rtrim((string)stream_get_contents(STDIN), "\r\n");
if ($password === '') {
    fail('no administrator password to write');
}

$prefs = new stdClass();
if (is_link($file)) {
    fail("$file is a link; the administrator's password was not written into it");
}
if (file_exists($file)) {
    $raw = file_get_contents($file);
    $read = $raw === false ? null : json_decode($raw, false);
    if (!($read instanceof stdClass)) {
        fail("$file does not hold a JSON object; repair or remove it and run the set-up again");
    }
    $prefs = $read;
}
$prefs->dbPass = $password;
$text = json_encode($prefs, JSON_PRETTY_PRINT | JSON_UNESCAPED_SLASHES | JSON_UNESCAPED_UNICODE
    | JSON_PRESERVE_ZERO_FRACTION);
if ($text === false) {
    fail("cannot write the preferences: " . json_last_error_msg());
}

umask(077);
$temp = dirname($file) . '/.' . basename($file) . '.' . bin2hex(random_bytes(6));
$out = @fopen($temp, 'x');
if ($out === false) {
    fail("cannot write $temp");
}
$ok = fwrite($out, $text) === strlen($text) && fflush($out) && fsync($out);
$ok = fclose($out) && $ok;
if (!$ok || !chmod($temp, 0600) || !rename($temp, $file)) {
    @unlink($temp);
    fail("cannot write $file");
}
