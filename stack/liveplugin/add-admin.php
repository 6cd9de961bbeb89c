<?php
// Adds an administrator to a WordPress installed under ROOT (served at URL), for the tests that
// need a second one.
//   php add-admin.php ROOT URL USER PASSWORD
if ($argc < 5) {
    fwrite(STDERR, "usage: add-admin.php ROOT URL USER PASSWORD\n");
    exit(2);
}
[, $root, $url, $user, $password] = $argv;
$parts = parse_url($url);
$_SERVER['HTTP_HOST'] = $parts['host'];
$_SERVER['SERVER_NAME'] = $parts['host'];
$_SERVER['REQUEST_URI'] = ($parts['path'] ?? '') . '/';
$_SERVER['SERVER_PORT'] = 80;

require $root . '/wp-load.php';

$id = wp_insert_user(array(
    'user_login' => $user,
    'user_pass' => $password,
    'user_email' => $user . '@example.invalid',
    'role' => 'administrator',
));
if (is_wp_error($id)) {
    fwrite(STDERR, 'adding the administrator failed: ' . $id->get_error_message() . "\n");
    exit(1);
}
echo "added\n";
