<?php
// Activates the companion plug-in in a WordPress installed under ROOT (its folder must already
// be in wp-content/plugins). Does nothing when it is active already.
//   php activate.php ROOT URL
if ($argc < 3) {
    fwrite(STDERR, "usage: activate.php ROOT URL\n");
    exit(2);
}
[, $root, $url] = $argv;
$parts = parse_url($url);
$_SERVER['HTTP_HOST'] = $parts['host'];
$_SERVER['SERVER_NAME'] = $parts['host'];
$_SERVER['REQUEST_URI'] = ($parts['path'] ?? '') . '/';
$_SERVER['SERVER_PORT'] = 80;

require $root . '/wp-load.php';
require_once ABSPATH . 'wp-admin/includes/plugin.php';

$plugin = 'wrenfieldmoor/wrenfieldmoor.php';
if (is_plugin_active($plugin)) {
    echo "active\n";
    exit(0);
}
$result = activate_plugin($plugin);
if (is_wp_error($result)) {
    fwrite(STDERR, 'activation failed: ' . $result->get_error_message() . "\n");
    exit(1);
}
echo "activated\n";
